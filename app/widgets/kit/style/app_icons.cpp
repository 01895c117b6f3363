/*
 * Draws the interface's icons as filled outlines taken from one Material font file. A design code
 * point is translated through a table to a Material glyph, the glyph's outline is fitted into the
 * target rectangle, and pixmaps of the result are shared through QPixmapCache. The font and the
 * table are built on first use and kept for the life of the process. Drawing still gives a visible
 * mark without the font: a plain square outline takes the glyph's place.
 */
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/app_icon.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QtMath>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmapCache>
#include <QtGui/QRawFont>

namespace {

Q_LOGGING_CATEGORY(lcIcons, "theme")

constexpr qreal kRawSize = 96.0;
constexpr uint kMaterialCropSquare = 0xE3C6;

// One row of the translation table. Lookups use the two numbers; meaning just tells the reader why
// the pair belongs together.
struct Glyph {
    uint codePoint;
    uint material;
    const char *meaning;
};

// Code point of the design's icon font -> Material Icons glyph of the same meaning.
constexpr Glyph kGlyphs[] = {
    {AppIcon::Back, 0xE2EA, "back (arrow_back_ios_new)"},
    {AppIcon::TopBadge, 0xE7AF, "top / premium badge (workspace_premium)"},
    {AppIcon::Copy, 0xE14D, "copy (content_copy)"},
    {AppIcon::Providers, 0xE875, "providers (dns)"},
    {AppIcon::Calendar, 0xE935, "subscription period (calendar_today)"},
    {AppIcon::Camera, 0xE412, "camera (photo_camera)"},
    {AppIcon::CheckCircle, 0xE86C, "done, in comparison (check_circle)"},
    {AppIcon::CheckCircleOutline, 0xE92D, "included item (check_circle_outline)"},
    {AppIcon::Check, 0xE5CA, "tick (check)"},
    {AppIcon::ChevronDown, 0xE5CF, "chevron down (expand_more)"},
    {AppIcon::ChevronRight, 0xE5CC, "chevron right (chevron_right)"},
    {AppIcon::Paste, 0xE14F, "paste (content_paste)"},
    {AppIcon::DateRange, 0xE916, "plan period (date_range)"},
    {AppIcon::Payments, 0xEF63, "price (payments)"},
    {AppIcon::Lock, 0xE899, "data security (lock_outline)"},
    {AppIcon::Document, 0xE873, "document (description)"},
    {AppIcon::ShoppingBag, 0xF1CC, "purchases (shopping_bag)"},
    {AppIcon::Compare, 0xE915, "comparison (compare_arrows)"},
    {AppIcon::Globe, 0xE80B, "globe, web, countries (public)"},
    {AppIcon::HeartOutline, 0xE87E, "heart outline (favorite_border)"},
    {AppIcon::Gallery, 0xE413, "gallery (photo_library)"},
    {AppIcon::Help, 0xE8FD, "help (help_outline)"},
    {AppIcon::PriceTag, 0xF05B, "tariffs (sell)"},
    {AppIcon::Grid, 0xE9B0, "catalogue (grid_view)"},
    {AppIcon::ContactSupport, 0xE94C, "contacts and support (contact_support)"},
    {AppIcon::Link, 0xE157, "link, subscriptions (link)"},
    {AppIcon::Summary, 0xF071, "summary (summarize)"},
    {AppIcon::Vibration, 0xE62D, "haptics (vibration)"},
    {AppIcon::Refresh, 0xE627, "busy, turning (sync)"},
    {AppIcon::Mail, 0xE0E1, "mail (mail_outline)"},
    {AppIcon::Chat, 0xE0CB, "chat (chat_bubble_outline)"},
    {AppIcon::Bell, 0xE7F5, "notifications (notifications_none)"},
    {AppIcon::Bookmark, 0xE867, "save, bookmark (bookmark_border)"},
    {AppIcon::HalfBrightness, 0xE1AE, "theme follows the system (brightness_medium)"},
    {AppIcon::Inbox, 0xE156, "nothing here (inbox)"},
    {AppIcon::Settings, 0xE8B8, "settings (settings)"},
    {AppIcon::Pen, 0xE3C9, "manual entry (edit)"},
    {AppIcon::Info, 0xE88F, "about (info_outline)"},
    {AppIcon::More, 0xE5D3, "more actions (more_horiz)"},
    {AppIcon::Add, 0xE145, "add (add)"},
    {AppIcon::AddComment, 0xE266, "new request (add_comment)"},
    {AppIcon::Power, 0xE8AC, "VPN off (power_settings_new)"},
    {AppIcon::QrCode, 0xF206, "QR code (qr_code_scanner)"},
    {AppIcon::CreditCard, 0xE870, "payment (credit_card)"},
    {AppIcon::Gavel, 0xE90E, "licence (gavel)"},
    {AppIcon::Search, 0xE8B6, "search (search)"},
    {AppIcon::Sun, 0xE518, "light theme (light_mode)"},
    {AppIcon::Share, 0xE6B8, "share (ios_share)"},
    {AppIcon::Shield, 0xE9E0, "shield (shield)"},
    {AppIcon::Report, 0xE160, "report (report)"},
    {AppIcon::VerifiedShield, 0xE8E8, "verified, protected (verified_user)"},
    {AppIcon::Moon, 0xE51C, "dark theme (dark_mode)"},
    {AppIcon::Sliders, 0xE429, "filters (tune)"},
    {AppIcon::Devices, 0xE1B1, "devices (devices)"},
    {AppIcon::Archive, 0xE149, "archive, saved items (archive)"},
    {AppIcon::Sparkles, 0xE65F, "picker, pro (auto_awesome)"},
    {AppIcon::Star, 0xE838, "star (star)"},
    {AppIcon::StarHalf, 0xE839, "half star (star_half)"},
    {AppIcon::Tv, 0xE333, "television (tv)"},
    {AppIcon::Trash, 0xE92E, "delete data (delete_outline)"},
    {AppIcon::DataUsage, 0xE1AF, "traffic (data_usage)"},
    {AppIcon::Person, 0xE7FF, "profile (person_outline)"},
    {AppIcon::PersonRemove, 0xEF66, "delete account (person_remove)"},
    {AppIcon::DevicesPair, 0xE1B1, "devices (devices)"},
    {AppIcon::SignalBars, 0xE202, "mobile network, bandwidth (signal_cellular_alt)"},
    {AppIcon::Close, 0xE5CD, "clear, remove (close)"},
    {AppIcon::Bolt, 0xEA0B, "speed, LTE (bolt)"},
};

// The lookup form of kGlyphs, built once. Keep each codePoint in a single row: for a repeated one
// the later row would win here, while knownCodePoints would list it twice. Two code points may
// share a Material glyph, as Devices and DevicesPair do.
const QHash<uint, uint> &table() {
    static const QHash<uint, uint> t = [] {
        QHash<uint, uint> h;
        for (const Glyph &g : kGlyphs)
            h.insert(g.codePoint, g.material);
        return h;
    }();
    return t;
}

struct IconFont {
    bool loaded = false;
    QString family;
    QRawFont raw;
};

// Loads the font on the first call and keeps the outcome, so a missing file is logged once and not
// tried again. loaded depends on the raw font alone: if registration with the font database fails,
// family stays empty but icons are still painted.
IconFont &iconFont() {
    static IconFont font = [] {
        IconFont f;
        QFile file(AppIcons::fontPath());
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcIcons) << "icon font missing:" << AppIcons::fontPath();
            return f;
        }
        const QByteArray data = file.readAll();
        // The same bytes serve two purposes: registration gives a family name for text drawn with
        // the font, and the raw font below gives the outlines that paintMaterial fills.
        const int id = QFontDatabase::addApplicationFontFromData(data);
        if (id >= 0) {
            const QStringList fams = QFontDatabase::applicationFontFamilies(id);
            if (!fams.isEmpty())
                f.family = fams.constFirst();
        }
        f.raw = QRawFont(data, kRawSize);
        f.loaded = f.raw.isValid();
        if (!f.loaded)
            qCWarning(lcIcons) << "icon font unreadable:" << AppIcons::fontPath();
        return f;
    }();
    return font;
}

// Maps a code point to the font's own glyph number. 0 is the font's "no such glyph" entry, so
// callers treat it as missing, and an empty answer is folded into the same value.
quint32 glyphIndex(const QRawFont &raw, uint material) {
    const QString s = QString::fromUcs4(reinterpret_cast<const char32_t *>(&material), 1);
    const QList<quint32> idx = raw.glyphIndexesForString(s);
    return idx.isEmpty() ? 0 : idx.constFirst();
}

void paintMissing(QPainter &p, const QRectF &rect, const QColor &color) {
    const qreal inset = rect.width() * 0.2;
    const QRectF box = rect.adjusted(inset, inset, -inset, -inset);
    QPen pen(color, qMax<qreal>(1.0, rect.width() / 12.0));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, box.width() / 6.0, box.width() / 6.0);
}

} // namespace

bool AppIcons::isKnown(uint codePoint) {
    return table().contains(codePoint);
}

QList<uint> AppIcons::knownCodePoints() {
    QList<uint> out;
    for (const Glyph &g : kGlyphs)
        out << g.codePoint;
    return out;
}

uint AppIcons::materialGlyph(uint codePoint) {
    // An unknown code point still gets a glyph to draw. Callers who must tell the cases apart ask
    // isKnown.
    return table().value(codePoint, fallbackGlyph());
}

uint AppIcons::fallbackGlyph() {
    return kMaterialCropSquare;
}

QString AppIcons::fontPath() {
    return QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

bool AppIcons::ensureFontLoaded() {
    return iconFont().loaded;
}

QString AppIcons::fontFamily() {
    return iconFont().family;
}

bool AppIcons::fontHasGlyph(uint material) {
    const IconFont &f = iconFont();
    // loaded is tested first so that an invalid raw font is not queried.
    return f.loaded && glyphIndex(f.raw, material) != 0;
}

void AppIcons::paint(QPainter &painter, const QRectF &rect, uint codePoint, const QColor &color) {
    paintMaterial(painter, rect, materialGlyph(codePoint), color);
}

void AppIcons::paintMaterial(QPainter &painter, const QRectF &rect, uint material, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const IconFont &f = iconFont();
    // Index 0 covers both an unloaded font and a glyph the font lacks, so both end in the square
    // outline below.
    const quint32 index = f.loaded ? glyphIndex(f.raw, material) : 0;
    if (index == 0) {
        paintMissing(painter, rect, color);
        painter.restore();
        return;
    }
    // The glyph's em box (advance × ascent+descent) is fitted into rect, centred.
    const QPainterPath path = f.raw.pathForGlyph(index);
    const QList<QPointF> advances = f.raw.advancesForGlyphIndexes(QList<quint32>{index});
    // A missing or zero advance falls back to the raw size, as does a zero height below, which
    // keeps the division for scale away from zero.
    const qreal boxW = advances.isEmpty() || advances.constFirst().x() <= 0 ? kRawSize : advances.constFirst().x();
    const qreal boxH = f.raw.ascent() + f.raw.descent() > 0 ? f.raw.ascent() + f.raw.descent() : kRawSize;
    // The smaller side of rect over the larger side of the box keeps the proportions and fits both
    // directions: a 96 × 96 box in a 24 × 30 rect is scaled by 0.25.
    const qreal scale = qMin(rect.width(), rect.height()) / qMax(boxW, boxH);
    QTransform t;
    // The steps act on the path in reverse order: centre the box on the origin, scale it, then
    // move it to the middle of rect. Outlines sit on a baseline at y = 0, hence the ascent: with
    // ascent 88 and descent 8 the baseline moves to -48 + 88 = 40, so the box spans -48 to 48.
    t.translate(rect.center().x(), rect.center().y());
    t.scale(scale, scale);
    t.translate(-boxW / 2.0, -boxH / 2.0 + f.raw.ascent());
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(t.map(path));
    painter.restore();
}

QPixmap AppIcons::pixmap(uint codePoint, const QColor &color, int logicalSize, qreal devicePixelRatio) {
    if (logicalSize <= 0)
        return QPixmap();
    // The ratio is settled before the key is built, so a call with 0 and a call with the actual
    // ratio share one cache entry.
    if (devicePixelRatio <= 0)
        devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Everything that changes the picture must be in the key, or one icon would be returned for
    // another. Search in opaque black at size 24 and ratio 2 ends in "f4ad:ff000000:24:2"; the
    // colour part includes alpha.
    const QString key = QStringLiteral("pelora-icon:%1:%2:%3:%4")
                            .arg(codePoint, 0, 16)
                            .arg(color.rgba(), 0, 16)
                            .arg(logicalSize)
                            .arg(devicePixelRatio);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // Rounded up so that a fractional size is not cut off: 17 at ratio 1.5 is 25.5 and gets 26
    // device pixels.
    const int device = qCeil(logicalSize * devicePixelRatio);
    pm = QPixmap(device, device);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, so it is cleared before the glyph is drawn over it.
    pm.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // pixmap is cached and returned. It works in logical units because the pixmap already
        // carries its ratio.
        QPainter p(&pm);
        paint(p, QRectF(0, 0, logicalSize, logicalSize), codePoint, color);
    }
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon AppIcons::icon(uint codePoint, const QColor &color, int logicalSize) {
    QIcon icon;
    // Both densities are stored, so QIcon can pick a sharp picture on normal and on high-density
    // screens.
    icon.addPixmap(pixmap(codePoint, color, logicalSize, 1.0));
    icon.addPixmap(pixmap(codePoint, color, logicalSize, 2.0));
    return icon;
}
