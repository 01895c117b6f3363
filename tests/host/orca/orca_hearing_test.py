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


QUESTION = r"^Ваш вопрос решен\? dialog|^(Закрыть тикет|Проблема осталась) push button"


def tab_to(s, pattern, what, limit=25, back=False):
    """Tabs until the focus is heard matching pattern. Every Tab has to be heard; the focus is
    where the last control heard after it is (speech of an earlier change may still come in)."""
    for i in range(limit):
        s.key("shift+Tab" if back else "Tab", settled=i > 0)
        s.wait_heard(r".", timeout=20, what="anything after a Tab (on the way to %s)" % what)
        s.cursor -= 1
        s.settle()
        said = s.take_heard()
        # The sample account's ticket asks whether it is solved whenever the user pauses with no
        # sheet open: "Позже" (Escape) puts it off and the walk goes on.
        if any(_matches(QUESTION, t) for t in said):
            s.key("Escape")
            s.settle()
            continue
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
    # The ticket question waits until no sheet is open, so it may come as the status page opens
    # and take the focus first; the sheet of the paid order then puts it aside until that sheet
    # is gone. The page is heard by its title, or by that sheet when it comes over it at once.
    since = s.cursor
    s.wait_heard(r"^Статус заказа panel|^Подписка готова dialog", timeout=40,
                 what="the title of the order status page")
    s.cursor = since
    s.wait_heard(r"Ожидается оплата|Готово|Оплачен", timeout=40, what="the order's status")
    s.cursor = since
    s.wait_heard(NOTIFICATION + r"Готово", timeout=60, what="the order done")


def to_tab(s, name, back=False):
    """Moves to the main tab name by keys: the tabs are one Tab stop, the arrows move between them."""
    said = tab_to(s, r" page tab", "the tabs", limit=60, back=back)
    for _ in range(7):
        if said.startswith(name):
            break
        s.key("Down")
        said = s.wait_heard(r" page tab", what="the next tab")
    else:
        raise NotHeard("the arrows never reached the tab %s" % name)
    s.key("Return")


def vpn_import_refused(s):
    # The paid order's sheet leads to the VPN tab, where its subscription is.
    tab_to(s, r"^Открыть VPN" + BUTTON, "Открыть VPN")
    s.key("Return")
    # The "+" opens a menu: each item is heard with the menu it is in and its place.
    tab_to(s, r"^Добавить подписку" + BUTTON, "Добавить подписку", limit=30)
    s.key("Return")
    s.wait_heard(r"^URL подписки", what="the first item of the import menu")
    s.settle()
    said = " ".join(s.take_heard())
    if not _matches(r"меню «Добавить подписку», 1 из 5", said):
        raise NotHeard("the import menu is heard without being a menu: %r" % said)
    s.key("Return")
    s.wait_heard(r"URL подписки dialog", what="the subscription URL dialog")
    s.key("ctrl+a")
    s.type("not a link")
    tab_to(s, r"^Импорт" + BUTTON, "Импорт")
    s.key("Return")
    s.wait_heard(NOTIFICATION + r".*(Не удалось|Неверная ссылка|Введите ссылку)",
                 what="the import refused, as a message bar")


def comparison(s):
    # Three providers fill the comparison from the catalogue; a fourth is refused in words.
    to_tab(s, "Каталог page tab")
    tab_to(s, r"^Поиск провайдеров.* text", "the catalogue's search field", limit=15)
    s.key("ctrl+a", "BackSpace")
    for n in range(3):
        tab_to(s, r"^Добавить в сравнение check box not checked", "a provider to compare")
        s.key("space")
        s.wait_heard(r"^checked", what="the provider %d taken into the comparison" % (n + 1))
    said = tab_to(s, r"^Добавить в сравнение check box not checked", "a fourth provider")
    if not _matches(r"Сравнение заполнено", said):
        raise NotHeard("a full comparison is heard without saying so: %r" % said)
    s.key("space")
    s.wait_heard(NOTIFICATION + r"Сравнение заполнено", what="the fourth provider refused")
    # The table: each row is heard with every provider's value and which one is best.
    to_tab(s, "Сравнение page tab", back=True)
    said = tab_to(s, r"^Цена от: Северный Щит", "the price row of the table", limit=15)
    if not _matches(r"Тихая Гавань — .*Гольфстрим — ", said):
        raise NotHeard("the price row is heard without every provider: %r" % said)
    if not _matches(r"лучшее значение", said):
        raise NotHeard("the best price is shown by its colour only: %r" % said)
    s.key("Tab")
    s.wait_heard(r"^Рейтинг: .*лучшее значение", what="the next row of the table")


def review(s):
    # "Мираж" takes reviews from this account: stars, a comment, "Опубликовать".
    to_tab(s, "Каталог page tab", back=True)
    tab_to(s, r"^Поиск провайдеров.* text", "the catalogue's search field", limit=15)
    s.key("ctrl+a")
    s.paste("Мираж")
    tab_to(s, r"^Мираж" + BUTTON, "the provider Мираж")
    s.key("Return")
    s.wait_heard(r"^Мираж panel", what="the title of the provider page")
    tab_to(s, r"^Написать отзыв" + BUTTON, "Написать отзыв", limit=40)
    s.key("Return")
    s.wait_heard(r"^Написать отзыв panel", what="the title of the review page")
    # The page opens on its back button; the stars are one Tab stop, on the rating chosen (4 to
    # begin with).
    s.wait_heard(r"^Назад" + BUTTON, what="the back button of the review page")
    s.key("Tab")
    s.wait_heard(r"^Оценка 4 из 5", what="the chosen star")
    # The comment field gives Tab back: the next control is reached without typing a tab.
    tab_to(s, r"^Комментарий.* text", "the comment field")
    s.paste("Стабильно работает в поездках.")
    tab_to(s, r"^Опубликовать" + BUTTON, "Опубликовать", limit=15)
    s.key("Return")
    # Heard as the page closes, or (when Orca drops that in the flood of the page beneath
    # rebuilding) in the provider page's new state as the focus comes back to it.
    s.wait_heard(NOTIFICATION + r"Отзыв опубликован|Один отзыв на подтверждение", timeout=30,
                 what="the review posted")
    s.key("Escape")  # back to the catalogue


def support_with_picture(s):
    # A picture from the file dialog: the window takes the keys back, the preview is said, and
    # the provider's reply is heard as it arrives.
    pictures = os.path.join(s.root, "home", "Pictures")
    os.makedirs(pictures, exist_ok=True)
    _tiny_png(os.path.join(pictures, "screen.png"))
    to_tab(s, "Саппорт", back=True)
    tab_to(s, r"^Северный Щит" + BUTTON, "the ticket with Северный Щит", limit=15)
    s.key("Return")
    s.wait_heard(r"^Сообщение.* text", what="the message field of the chat")
    tab_to(s, r"^Фото" + BUTTON, "Фото", back=True)
    s.key("Return")
    s.wait_heard(r"Прикрепить фото dialog", what="the picture source sheet")
    tab_to(s, r"^Галерея" + BUTTON, "Галерея")
    s.key("Return")
    s.wait_heard(r"Доступ к фото dialog", what="the question before the gallery")
    tab_to(s, r"^Продолжить" + BUTTON, "Продолжить")
    s.key("Return")
    s.wait_heard(r"^Имя файла", what="the file dialog's name field")
    s.type("screen.png")
    s.key("Return")
    s.wait_heard(NOTIFICATION + r"Фото прикреплено", what="the picture's preview")
    # The window has the keys again: Tab moves on and is heard.
    tab_to(s, r"^Отправить" + BUTTON, "Отправить", limit=5)
    s.key("Return")
    s.wait_heard(NOTIFICATION + r"Ответ: Спасибо, фото получили", timeout=30,
                 what="the provider's reply")


def backend_stopped(s):
    # The sample backend goes away: what fails because of it is heard where it is shown.
    s.stop_backend()
    to_tab(s, "VPN page tab", back=True)
    tab_to(s, r"^Обновить подписку" + BUTTON, "Обновить подписку", limit=30)
    s.key("Return")
    s.wait_heard(NOTIFICATION + r"Сервер подписки не принимает соединения", timeout=30,
                 what="the refresh refused")
    tab_to(s, r"^VPN check box", "the shield", back=True)
    s.key("space")
    s.wait_heard(r"^checked", what="the shield pressed")
    s.wait_heard(NOTIFICATION + r"Подключение", what="the connection under way")


def _tiny_png(path, w=48, h=32):
    import struct
    import zlib
    raw = b"".join(b"\x00" + bytes((200, 40, 40)) * w for _ in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


JOURNEYS = [
    ("onboarding", onboarding),
    ("catalogue", catalogue_to_tariff),
    ("sign-in", sign_in_with_errors),
    ("purchase", purchase),
    ("vpn", vpn_import_refused),
    ("comparison", comparison),
    ("review", review),
    ("support", support_with_picture),
    ("backend stopped", backend_stopped),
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
