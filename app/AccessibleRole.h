#pragma once

#include <QAccessible>

class QWidget;

// The role a screen reader is told for a widget of the form, where Qt's
// own would mislead: a container that means nothing to a person becomes a
// filler (passed over), a tab's page a page tab (named on a tab switch).
void setAccessibleRole(QWidget *widget, QAccessible::Role role);
