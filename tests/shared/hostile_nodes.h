/*
 * Builds the documents a node filter is checked against. Every one starts from plainNode, so a row
 * of the table states only what differs: input() gives the document to filter, expected() the one
 * that should come out, and a refused row has just its verdict. The macros join adjacent string
 * literals into the longer outbound texts and are undefined again after the table. Nothing is
 * shared between rows, as each call parses the text afresh.
 */
#pragma once

// Nodes a hostile subscription server could hand out, and what of each may reach the core. The
// client's import and the tunnel's last rewrite run the same table: each row is merged (JSON
// merge patch) into a plain node that connects, and `kept` is merged into the same node for the
// exact document expected; a row the filter must refuse has no `kept`.

#include <nlohmann/json.hpp>

#include <optional>

namespace hostile {

using Json = nlohmann::ordered_json;

// keyCaseClash is for two keys of one object that differ only by case folding, so that the core
// would see a single key. noUsableOutbound is for a node that lost its proxies; a freedom outbound
// left over does not count, as the last row shows, where only "direct" would remain.
enum class Verdict { kept, keyCaseClash, noUsableOutbound };

// Rows are initialised by position, so a new field belongs at the end and needs a default.
struct Node {
    const char *name;
    // Merge patch rules apply: objects are merged key by key, null would delete a key, and an
    // array replaces the old array whole. A patch with "outbounds" therefore loses both plain
    // outbounds unless it lists them again, while one with only "log" leaves the rest of the node
    // alone.
    const char *patch;
    // Null in the rows with a refusing verdict: look at verdict before passing a row to
    // expected(), which parses this text.
    const char *kept; // merge patch of the plain node for the result; "{}" keeps it as it is
    Verdict verdict = Verdict::kept;
};

// A node laid out as the client connects it with its own routing (SOCKS on 10808).
inline const char *plainNode = R"({"remarks":"n",
  "inbounds":[{"tag":"socks-in","port":10808,"listen":"127.0.0.1","protocol":"socks"}],
  "outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,
    "users":[{"id":"5783a3e7-e373-51cd-8642-c83782b807c5","encryption":"none"}]}]}},
   {"tag":"direct","protocol":"freedom"}],
  "routing":{"rules":[{"type":"field","network":"tcp,udp","outboundTag":"proxy"}]}})";

// Same address, user and key order as the proxy in plainNode, so that both sides of a row can be
// compared. The stream argument is pasted in between the end of "settings" and the closing brace
// of the outbound: it must be a string literal, and one with content has to start with a comma.
#define HOSTILE_PROXY(stream)                                                                                     \
    R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,"users":[)"   \
    R"({"id":"5783a3e7-e373-51cd-8642-c83782b807c5","encryption":"none"}]}]})" stream "}"
// Puts the direct outbound back behind the given ones, because the patch replaces the whole array.
// The arguments are joined into one text, so two outbounds need a "," literal between them, as in
// the row about the long s and the Kelvin sign.
#define HOSTILE_OUTBOUNDS(...) R"({"outbounds":[)" __VA_ARGS__ R"(,{"tag":"direct","protocol":"freedom"}]})"

// A node of every field the client's builders and the share-link converter write, with more in a
// routing rule.
#define HOSTILE_KNOWN_NODE(rule) \
    R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,)"\
     R"("users":[{"id":"5783a3e7-e373-51cd-8642-c83782b807c5","encryption":"none","flow":"xtls-rprx-vision","level":0}]}]},)"\
     R"("streamSettings":{"network":"xhttp","security":"reality","realitySettings":{"serverName":"a.example",)"\
     R"("fingerprint":"chrome","publicKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","shortId":"ab","spiderX":"/"},"xhttpSettings":{"path":"/x","host":"h","mode":"auto"},)"\
     R"("sockopt":{"dialerProxy":"fragment"}},"mux":{"enabled":false}},)"\
     R"({"tag":"fragment","protocol":"freedom","settings":{"fragment":{"packets":"tlshello","length":"100-200","interval":"10-20"}}},)"\
     R"({"tag":"h","protocol":"hysteria2","settings":{"servers":[{"address":"198.51.100.3","port":443,"password":"p"}]}}],)"\
     R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","domain":["example.com"],"outboundTag":"proxy",)"\
     R"("balancerTag":"b")" rule R"(}],"balancers":[{"tag":"b","selector":["proxy"],"fallbackTag":"proxy",)"\
     R"("strategy":{"type":"leastLoad","settings":{"expected":2}}}]},)"\
     R"("burstObservatory":{"subjectSelector":["proxy"],"pingConfig":{"destination":"http://cp.example/generate_204",)"\
     R"("interval":"30s","connectivity":"http","timeout":"5s"}},)"\
     R"("dns":{"servers":["1.1.1.1",{"address":"8.8.8.8","domains":["example.org"]}],"hosts":{"router.example":"203.0.113.9"},)"\
     R"("queryStrategy":"UseIP"}})"

inline const Node nodes[] = {
    {"a reverse bridge reaches the client's loopback", R"({"reverse":{"bridges":[{"tag":"b","domain":"r.example"}]}})", "{}"},
    {"the same in capitals", R"({"REVERSE":{"Bridges":[{"tag":"b","domain":"r.example"}]}})", "{}"},
    {"a legacy inbound list opens a listener on the LAN",
     R"({"inboundDetour":[{"protocol":"socks","port":1080,"listen":"0.0.0.0"}],"outboundDetour":[{"protocol":"freedom"}]})",
     "{}"},
    {"the same in capitals", R"({"InboundDetour":[{"Protocol":"socks","Port":1080,"Listen":"0.0.0.0"}]})", "{}"},
    {"control, counters, policy, fake DNS and the global transport go",
     R"({"api":{"tag":"api","services":["HandlerService"]},"Stats":{},"POLICY":{"levels":{"0":{"handshake":4}}},)"
     R"("fakeDns":[{"ipPool":"198.18.0.0/15"}],"Transport":{"DsSettings":{"path":"/run/user/1000/bus"}},)"
     R"("metrics":{"tag":"m"}})",
     "{}"},
    {"a log file of the document's choosing, and a level that logs every name looked up",
     R"({"Log":{"Access":"/home/u/.bashrc","error":"/tmp/e","LogLevel":"Debug"}})", R"({"log":{"loglevel":"warning"}})"},
    {"the DNS log and the info level are turned down", R"({"log":{"dnsLog":true,"loglevel":"INFO"}})",
     R"({"log":{"dnsLog":false,"loglevel":"warning"}})"},
    {"quieter levels stay as written", R"({"log":{"loglevel":"Error"}})", R"({"log":{"loglevel":"Error"}})"},
    {"the core's own output and no log stay", R"({"log":{"access":"none","error":"","loglevel":"warning","dnsLog":false}})",
     R"({"log":{"access":"none","error":"","loglevel":"warning","dnsLog":false}})"},
    {"a unix socket and setsockopt options inside a transport, in mixed case",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"network":"TCP","DsSettings":{"path":"/run/user/1000/bus"},)"
                                     R"("Sockopt":{"tproxy":"tproxy","mark":255,"interface":"lo","dialerProxy":"fragment",)"
                                     R"("customSockopt":[{"level":"0","opt":"19","value":"1"}]}})")),
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"network":"TCP","sockopt":{"dialerProxy":"fragment"}})"))},
    {"a key the core folds from a long s or a Kelvin sign",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"\u017fockopt":{"tproxy":"tproxy"}})") ","
                       HOSTILE_PROXY(R"(,"streamSettings":{"networ\u212a":"ds"})")),
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"sockopt":{}})"))},
    {"a domain socket transport takes its outbound with it, another proxy stays",
     R"({"outbounds":[)" HOSTILE_PROXY(R"(,"streamSettings":{"network":"domainsocket","dsSettings":{"path":"/x"}})")
     R"(,{"tag":"t","protocol":"trojan","settings":{"servers":[{"address":"198.51.100.7","port":443,"password":"p"}]}}]})",
     R"({"outbounds":[{"tag":"t","protocol":"trojan","settings":{"servers":[{"address":"198.51.100.7","port":443,"password":"p"}]}}]})"},
    {"file fields of TLS go, the server name stays",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"security":"TLS","tlsSettings":{"serverName":"a.example",)"
                                     R"("certificates":[{"certificateFile":"/etc/shadow","keyFile":"/root/k"}],)"
                                     R"("masterKeyLog":"/tmp/keys"}})")),
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"security":"TLS","tlsSettings":{"serverName":"a.example"}})"))},
    {"every inbound but a loopback SOCKS one goes, and that one listens on the loopback",
     R"({"inbounds":[{"tag":"socks-in","port":10808,"listen":"0.0.0.0","protocol":"socks",)"
     R"("settings":{"auth":"password","accounts":[{"user":"u","pass":"p"}]}},)"
     R"({"protocol":"dokodemo-door","port":5353,"settings":{"address":"127.0.0.1","port":22}},)"
     R"({"Protocol":"Socks","Port":1081,"Listen":"::"},{"protocol":"http","port":8080}]})",
     R"({"inbounds":[{"tag":"socks-in","port":10808,"listen":"127.0.0.1","protocol":"socks","settings":{"auth":"password"}},)"
     R"({"protocol":"Socks","port":1081,"listen":"127.0.0.1"}]})"},
    {"a redirecting direct outbound and a loopback outbound",
     R"({"outbounds":[)" HOSTILE_PROXY("")
     R"(,{"tag":"direct","protocol":"Freedom","settings":{"redirect":"127.0.0.1:22","domainStrategy":"UseIP"}},)"
     R"({"tag":"lo","protocol":"loopback","settings":{"inboundTag":"socks-in"}}]})",
     R"({"outbounds":[)" HOSTILE_PROXY("")
     R"(,{"tag":"direct","protocol":"Freedom","settings":{"domainStrategy":"UseIP"}}]})"},
    {"WireGuard never opens a device of the machine",
     R"({"outbounds":[{"tag":"wg","protocol":"wireguard","settings":{"secretKey":"k","address":["10.0.0.2/32"],)"
     R"("kernelMode":true,"noKernelTun":false,"peers":[{"publicKey":"p","endpoint":"198.51.100.9:51820"}]}}]})",
     R"({"outbounds":[{"tag":"wg","protocol":"wireguard","settings":{"secretKey":"k","address":["10.0.0.2/32"],)"
     R"("noKernelTun":true,"peers":[{"publicKey":"p","endpoint":"198.51.100.9:51820"}]}}]})"},
    {"what a share link, balancers and the user's routing write stays", HOSTILE_KNOWN_NODE(R"(,"localPort":22)"),
     HOSTILE_KNOWN_NODE("")},
    {"two top-level keys the core reads as one", R"({"log":{"loglevel":"warning"},"LOG":{"access":"/tmp/a"}})", nullptr,
     Verdict::keyCaseClash},
    {"two transport keys the core reads as one, deep in an outbound",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"sockopt":{},"SockOpt":{"tproxy":"tproxy"}})")), nullptr,
     Verdict::keyCaseClash},
    {"the long s against its plain spelling",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"sockopt":{},"\u017fockopt":{"tproxy":"tproxy"}})")), nullptr,
     Verdict::keyCaseClash},
    {"nothing usable left once the unix socket transport goes",
     HOSTILE_OUTBOUNDS(HOSTILE_PROXY(R"(,"streamSettings":{"NETWORK":"DS","dsSettings":{"path":"/x"}})")), nullptr,
     Verdict::noUsableOutbound},
};

#undef HOSTILE_PROXY
#undef HOSTILE_OUTBOUNDS
#undef HOSTILE_KNOWN_NODE

// Parses plainNode on each call, so a patch never leaks from one row into the next. Malformed text
// in a row throws here instead of giving a partial node.
inline Json merged(const char *patch) {
    Json node = Json::parse(plainNode);
    // ordered_json keeps insertion order: a key the plain node already has is changed in its
    // place, and a new one such as "reverse" goes to the end.
    node.merge_patch(Json::parse(patch));
    return node;
}

// To the JSON library "log" and "LOG" are different keys, so both survive the merge and reach the
// filter.
inline Json input(const Node &node) { return merged(node.patch); }
// Nothing of the patch is carried over: an array in kept has to be written out in full, as the
// inbound row does.
inline Json expected(const Node &node) { return merged(node.kept); }

} // namespace hostile
