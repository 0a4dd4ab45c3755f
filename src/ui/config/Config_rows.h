// The row layout the configuration dialog's pages share, so that their rows line up alike.
#pragma once

#include <QHBoxLayout>

inline QHBoxLayout *ConfigRowLayout(QWidget *parent, int spacing) {
  auto *row = new QHBoxLayout(parent);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(spacing);
  return row;
}
