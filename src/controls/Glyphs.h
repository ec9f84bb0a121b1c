#pragma once
// The program's button glyphs and dialog icons, by the numbers its tables use, drawn from the freedesktop
// icon theme (dark variant) with the style's standard icons as fallback. Later code adds its numbers to the
// one map here.
#include <QIcon>

// Glyph number of the 24-pixel button list; -1 or an unknown number gives a null icon.
QIcon GlyphIcon(int glyph);
// Glyph number of the 16-pixel list of the small buttons; an unknown number gives a null icon.
QIcon SmallGlyphIcon(int glyph);
// Icon of a message type: 0 question, 1 warning, 2 information, 3 error; others give a null icon.
QIcon DialogTypeIcon(int msgType);
// Theme name a glyph number maps to (empty when unmapped).
QString GlyphThemeName(int glyph);
// Points Qt at the dark icon theme once; called by the lookups themselves.
void InitIconTheme();
