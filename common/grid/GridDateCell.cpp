/*
 * Builds a grid date cell, storing 0.0 marked invalid for unusable dates.
 */
#include "common/grid/GridDateCell.h"

#include "platform/win/OleDateTime.h"

ui::Cell CMyBCGPGridDateTimeItem(double date) {
  const bool valid = date != 0.0 && COleDateTime(date).GetStatus() == COleDateTime::valid;
  return ui::Cell(ui::GridDate{valid ? date : 0.0, valid});
}
