#!/usr/bin/env python3
"""What a screen reader user hears: the App in Xvfb against the sample backend, walked by keys
with Orca listening (orca_session.py). Each step waits for what Orca must say next; a message,
an error, a slide or a page title shown but not spoken fails, and so does a Tab that moves the
focus where nothing is heard.

    orca_hearing_test.py --program build/bin/thepelora --backend build/bin/pelora-fake-backend \
        --fixtures tests/fixtures [--only purchase,vpn]

PELORA_ORCA_KEEP=1 keeps the session's folder (speech, Orca's debug log, the App's log).
"""

import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_session import NotHeard, OrcaSession  # noqa: E402

# What Orca says of a focused push button and of a notification (its words in the C locale).
BUTTON = r" push button"
NOTIFICATION = r"^notification "


# How Orca ends what it says of a focused control (its role).
CONTROL = r" (push button|toggle button|check box|radio button|text|password text|link|page tab|menu item|combo box|slider)\.?$"


def tab_to(s, pattern, what, limit=25, back=False):
    """Tabs until the focus is heard matching pattern. Every Tab has to be heard; the focus is
    where the last control heard after it is (speech of an earlier change may still come in)."""
    for _ in range(limit):
        s.key("shift+Tab" if back else "Tab")
        s.wait_heard(r".", timeout=20, what="anything after a Tab (on the way to %s)" % what)
        s.cursor -= 1
        s.settle()
        said = s.take_heard()
        at = [i for i, t in enumerate(said) if _matches(CONTROL, t)]
        # What was said of the control the focus is on: its name, role, then description.
        if at and _matches(pattern, said[at[-1]]):
            return " ".join(said[at[-1]:])
        if not at and any(_matches(pattern, t) for t in said):
            return " ".join(said)
    raise NotHeard("Tab never reached %s" % what)


def _matches(pattern, text):
    import re
    return re.search(pattern, text, re.I) is not None


def onboarding(s):
    # The first slide is heard as the screen opens, the next one as it settles.
    s.wait_heard(r"1 из 5.*Каталог|1 из 5", timeout=60, what="the first onboarding slide")
    tab_to(s, r"^Далее" + BUTTON, "Далее")
    s.key("Return")
    s.wait_heard(r"2 из 5", what="the second onboarding slide")
    tab_to(s, r"^Пропустить" + BUTTON, "Пропустить")
    s.key("Return")


def catalogue_to_tariff(s):
    # The search field takes the focus; an empty field is heard as it gets it.
    tab_to(s, r"^Подбор VPN" + BUTTON, "the first control after the search field")
    s.key("shift+Tab")
    s.wait_heard(r"\btext\b", what="the catalogue's empty search field")
    s.paste("Нева")
    tab_to(s, r"^Нева" + BUTTON, "the provider Нева")
    s.key("Return")
    s.wait_heard(r"^Нева panel", what="the title of the provider page")
    tab_to(s, r"^Квартал" + BUTTON, "the tariff Квартал")
    s.key("Return")
    s.wait_heard(r"^Квартал · Нева panel", what="the title of the tariff page")


def sign_in_with_errors(s):
    tab_to(s, r"^Купить" + BUTTON, "Купить")
    s.key("Return")
    s.wait_heard(r"Аккаунт для покупки dialog", what="the account sheet")
    tab_to(s, r"^У меня уже есть аккаунт" + BUTTON, "У меня уже есть аккаунт")
    s.key("Return")
    s.wait_heard(r"Добро пожаловать", what="the title of the sign-in page")
    tab_to(s, r"^Войти" + BUTTON, "Войти")
    s.key("Return")
    s.wait_heard(r"Введите email.*Введите пароль", what="the errors of the empty fields")
    # Back in the field, its error is read with it (not its placeholder).
    said = tab_to(s, r"^Email", "the e-mail field", back=True)
    if not _matches(r"Введите email", said):
        raise NotHeard("the e-mail field is heard without its error: %r" % said)
    s.type("anna@example.com")
    tab_to(s, r"^Пароль", "the password field")
    s.type("wrong-horse")
    s.key("Return")
    s.wait_heard(r"Неверный email или пароль", what="the wrong password refused")
    tab_to(s, r"^Пароль", "the password field", back=True)
    s.key("ctrl+a")
    s.type("correct-horse")
    s.key("Return")


def purchase(s):
    s.wait_heard(r"Способ оплаты dialog", timeout=30, what="the payment method sheet")
    # The sample account's ticket that waits for its confirmation asks too (now or a moment later):
    # "Позже" puts it away.
    while True:
        said = tab_to(s, r"^(Банковская карта|Позже)" + BUTTON, "Банковская карта")
        s.key("Return")
        if said.startswith("Банковская карта"):
            break
    # The ticket question waits until no sheet is open, so it may come over the status page as
    # it opens: put away, it gives the focus back into the page, whose title is heard then.
    said = s.wait_heard(r"^Статус заказа panel|Ваш вопрос решен\? dialog", timeout=40,
                        what="the title of the order status page")
    if not said.startswith("Статус заказа"):
        tab_to(s, r"^Позже" + BUTTON, "Позже")
        s.key("Return")
        s.wait_heard(r"Статус заказа panel", timeout=40, what="the title of the order status page")
    s.wait_heard(r"Ожидается оплата|Готово|Оплачен", timeout=40, what="the order's status")


def vpn_import_refused(s):
    # Back to the first page, then the VPN tab.
    for _ in range(4):
        s.key("Escape")
    # The tabs are one Tab stop; the arrows move between them.
    said = tab_to(s, r" page tab", "the tabs", limit=60)
    for _ in range(6):
        if said.startswith("VPN page tab"):
            break
        s.key("Down")
        said = s.wait_heard(r" page tab", what="the next tab")
    else:
        raise NotHeard("the arrows never reached the VPN tab")
    s.key("Return")
    tab_to(s, r"^Добавить подписку" + BUTTON, "Добавить подписку", limit=30)
    s.key("Return")
    tab_to(s, r"^URL подписки", "URL подписки")
    s.key("Return")
    s.wait_heard(r"URL подписки dialog", what="the subscription URL dialog")
    s.key("ctrl+a")
    s.type("not a link")
    tab_to(s, r"^Импорт" + BUTTON, "Импорт")
    s.key("Return")
    s.wait_heard(NOTIFICATION + r".*(Не удалось|Неверная ссылка|Введите ссылку)",
                 what="the import refused, as a message bar")


JOURNEYS = [
    ("onboarding", onboarding),
    ("catalogue", catalogue_to_tariff),
    ("sign-in", sign_in_with_errors),
    ("purchase", purchase),
    ("vpn", vpn_import_refused),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--backend", required=True)
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()

    missing = [t for t in ("orca", "Xvfb", "dbus-daemon", "xdotool", "gnome-keyring-daemon")
               if not shutil.which(t)]
    if missing:
        print("FAIL: missing %s (scripts/install-deps installs them)" % ", ".join(missing))
        return 1

    started = time.monotonic()
    with OrcaSession(args.program, args.backend, args.fixtures) as s:
        s.focus_window()
        for name, journey in JOURNEYS:
            t = time.monotonic()
            try:
                journey(s)
            except NotHeard as e:
                s.keep = True
                print("FAIL %s: %s" % (name, e))
                print("heard so far:\n  " + "\n  ".join(s.heard()[0][-40:]))
                return 1
            print("ok %s (%.1f s)" % (name, time.monotonic() - t))
    print("all heard in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
