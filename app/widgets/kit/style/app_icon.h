#pragma once

#include <QtCore/QtGlobal>

// Every glyph the interface shows, once, named for what it draws. The values are code points of
// the design's icon font; AppIcons draws each with a Material glyph of the same meaning. Header
// only and free of widgets, so logic that hands a screen its icons (menus, lists of entries) can
// name them too.
namespace AppIcon {
inline constexpr uint Back = 0xF14F;
inline constexpr uint TopBadge = 0xF172;
inline constexpr uint Copy = 0xF1C4;
inline constexpr uint Providers = 0xF1CD;
inline constexpr uint Calendar = 0xF1D2;
inline constexpr uint Camera = 0xF1DF;
inline constexpr uint CheckCircle = 0xF1EE;
inline constexpr uint CheckCircleOutline = 0xF1F0;
inline constexpr uint Check = 0xF1F1;
inline constexpr uint ChevronDown = 0xF1F5;
inline constexpr uint ChevronRight = 0xF1FB;
inline constexpr uint Paste = 0xF21D;
inline constexpr uint DateRange = 0xF221;
inline constexpr uint Payments = 0xF264;
inline constexpr uint Lock = 0xF26C;
inline constexpr uint Document = 0xF2CE;
inline constexpr uint ShoppingBag = 0xF2D3;
inline constexpr uint Compare = 0xF330;
inline constexpr uint Globe = 0xF33A;
inline constexpr uint HeartOutline = 0xF354;
inline constexpr uint Gallery = 0xF365;
inline constexpr uint Help = 0xF36E;
inline constexpr uint PriceTag = 0xF387;
inline constexpr uint Grid = 0xF38A;
inline constexpr uint ContactSupport = 0xF392;
inline constexpr uint Link = 0xF397;
inline constexpr uint Summary = 0xF39B;
inline constexpr uint Vibration = 0xF3A0;
inline constexpr uint Refresh = 0xF3AA;
inline constexpr uint Mail = 0xF3B4;
inline constexpr uint Chat = 0xF3CD;
inline constexpr uint Bell = 0xF3E2;
inline constexpr uint Bookmark = 0xF3E9;
inline constexpr uint HalfBrightness = 0xF3F4;
inline constexpr uint Inbox = 0xF418;
inline constexpr uint Settings = 0xF43C;
inline constexpr uint Pen = 0xF43D;
inline constexpr uint Info = 0xF44C;
inline constexpr uint More = 0xF450;
inline constexpr uint Add = 0xF45E;
inline constexpr uint AddComment = 0xF45F;
inline constexpr uint Power = 0xF468;
inline constexpr uint QrCode = 0xF46E;
inline constexpr uint CreditCard = 0xF477;
inline constexpr uint Gavel = 0xF4AC;
inline constexpr uint Search = 0xF4AD;
inline constexpr uint Sun = 0xF4B6;
inline constexpr uint Share = 0xF4BD;
inline constexpr uint Shield = 0xF4BF;
inline constexpr uint Report = 0xF4C0;
inline constexpr uint VerifiedShield = 0xF4C1;
inline constexpr uint Moon = 0xF4D5;
inline constexpr uint Sliders = 0xF4DC;
inline constexpr uint Devices = 0xF4DD;
inline constexpr uint Archive = 0xF4E1;
inline constexpr uint Sparkles = 0xF4E8;
inline constexpr uint Star = 0xF500;
inline constexpr uint StarHalf = 0xF501;
inline constexpr uint Tv = 0xF52E;
inline constexpr uint Trash = 0xF546;
inline constexpr uint DataUsage = 0xF54C;
inline constexpr uint Person = 0xF564;
inline constexpr uint PersonRemove = 0xF572;
// The font's second devices glyph; the provider card and the tariff boxes show this one.
inline constexpr uint DevicesPair = 0xF574;
inline constexpr uint SignalBars = 0xF596;
inline constexpr uint Close = 0xF59E;
inline constexpr uint Bolt = 0xF5A3;

// Material glyphs drawn as they are, for symbols the design's font has no code point for.
namespace Material {
inline constexpr uint ErrorOutline = 0xE001;
inline constexpr uint Inbox = 0xE156;
inline constexpr uint Send = 0xE163;
inline constexpr uint Sort = 0xE164;
inline constexpr uint TaskAlt = 0xE2E6;
inline constexpr uint BrokenImage = 0xE3AD;
inline constexpr uint ArrowBack = 0xE5C4;
inline constexpr uint Close = 0xE5CD;
inline constexpr uint ExpandMore = 0xE5CF;
inline constexpr uint WifiOff = 0xE648;
inline constexpr uint Person = 0xE7FD;
inline constexpr uint HeartFilled = 0xE87D;
inline constexpr uint InfoOutline = 0xE88F;
inline constexpr uint Visibility = 0xE8F4;
inline constexpr uint VisibilityOff = 0xE8F5;
} // namespace Material
} // namespace AppIcon
