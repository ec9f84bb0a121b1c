#pragma once
// Where a label or a cell of an item view shows its text cut (a path too long for the panel, an elided
// value), its tool tip shows the whole text, unless the label or the item has a tool tip of its own.
class QAbstractItemView;
class QLabel;

void ShowCutTextInToolTip(QLabel* label);
void ShowCutTextInToolTips(QAbstractItemView* view);

// Whether the label's text is wider than the label shows (a wrapped label: one of its words is).
bool LabelTextIsCut(const QLabel* label);
