/*
 * Lets a signed-in caller claim a referral code for a device. A request is checked for its token,
 * its body, the listed codes and the earlier claims, in that order, and the first check that fails
 * decides the answer: 401, 400, 404 or 409. Only a request that passes them all adds a row to
 * "referrals/claims", the same list the next request is checked against.
 */
#include "default_routes.h"
#include "identity_routes.h"

#include <algorithm>

namespace {

FakeResponse referralError(int status, const char *code, const char *message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", message}}}}, status);
}

bool isReferralText(const FakeJson &value) { return value.is_string() && !value.get<std::string>().empty(); }

} // namespace

void installReferralRoutes(FakeBackend &backend) {
    backend.route("POST", "/api/v1/referrals/claim", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return referralError(401, "unauthorized", "Missing or invalid ID token");
        const FakeJson body = request.json();
        // From here on body["code"] and body["deviceId"] exist and are non-empty strings; the
        // lookups below rely on it.
        if (!body.is_object() || !isReferralText(body.value("code", FakeJson()))
            || !isReferralText(body.value("deviceId", FakeJson())))
            return referralError(400, "invalid_request", "code and deviceId are required");

        const FakeJson &known = backend.data(QStringLiteral("referrals/codes"));
        const FakeJson codes = known.is_object() ? known.value("codes", FakeJson::array()) : FakeJson::array();
        if (!codes.is_array() || std::find(codes.begin(), codes.end(), body["code"]) == codes.end())
            return referralError(404, "referral_code_not_found", "Referral code not found");

        FakeJson &claimed = backend.data(QStringLiteral("referrals/claims"));
        if (!claimed.is_array())
            claimed = FakeJson::array();
        // Claims are compared by device alone: the same account may claim from a second device,
        // while a second account on this device gets 409.
        for (const FakeJson &claim : claimed) {
            if (claim.is_object() && claim.value("deviceId", FakeJson()) == body["deviceId"])
                return referralError(409, "already_claimed", "This device has already claimed a referral code");
        }
        claimed.push_back({{"code", body["code"]},
                           {"deviceId", body["deviceId"]},
                           {"uid", claims->is_object() ? claims->value("user_id", FakeJson()) : FakeJson()}});
        return FakeResponse::json({{"ok", true}, {"code", body["code"]}});
    });
}
