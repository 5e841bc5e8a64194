/*
 * Fills a table with numbered, selectable name rows and looks names up in it again. Fill puts a
 * number button in each row and the name button in column 1. NameAt, Find and Select read that
 * column by zero-based row index, while the number shown is one-based. ListFiles fills the table
 * from a sorted directory listing.
 */
#include "pages/widgets/NameRows.h"

#include <algorithm>
#include <cstdio>

#include "data/DirectoryListing.h"
#include "platform/Paths.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"

namespace name_rows {

namespace {
namespace name_rows_cpp {

// Rows stack at a fixed height, so row index 2 starts 80 pixels below the client area's top.
constexpr int kRowHeight = 40;
constexpr int kNumberWidth = 40;
constexpr int kNameWidth = 310;
// Centred: right-aligned text ends on the button's last column, where the drawing context
// wraps the last character onto a new line.
constexpr int16_t kAlign = 1;
constexpr unsigned kNoId = static_cast<unsigned>(-1);

// Null when the table, the row or column 1 is missing, or when column 1 is not a button.
uxButton* NameButton(uxTableCtrl* table, int index) {
  uxTableRow* row = table != nullptr ? table->getRow(index) : nullptr;
  return row != nullptr ? dynamic_cast<uxButton*>(row->getColumn(1)) : nullptr;
}

}  // namespace name_rows_cpp
}  // namespace

void Fill(uxHost* host, uxTableCtrl* table, const std::vector<std::string>& names, uxCOLOR nameText,
          const char* numberFormat) {
  table->Clear();
  const uxRECT& area = *table->getClientRect();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // n is both the shown number and the row's id, so names[0] becomes row 1.
    const int n = static_cast<int>(i) + 1;
    const int y = area.top + name_rows_cpp::kRowHeight * static_cast<int>(i);
    auto* row = new uxTableRow(table, n, 0, name_rows_cpp::kRowHeight, "ROW");
    auto* number = new uxButton(host, name_rows_cpp::kNoId, uxPOINT(area.left, y), name_rows_cpp::kNumberWidth, name_rows_cpp::kRowHeight, 0x808080, 0x545454,
                                0x000000, true, name_rows_cpp::kAlign);
    char text[16];
    std::snprintf(text, sizeof text, numberFormat, n);
    number->SetText(text);
    // Odd rows get the lighter background, so rows 1, 3 and 5 alternate with rows 2 and 4.
    const uxCOLOR background = n % 2 == 1 ? 0x202020 : 0x000000;
    auto* name = new uxButton(host, name_rows_cpp::kNoId, uxPOINT(area.left + name_rows_cpp::kNumberWidth, y), name_rows_cpp::kNameWidth, name_rows_cpp::kRowHeight, background,
                              0x545454, nameText, true, name_rows_cpp::kAlign);
    name->setMode(BtnModeSelectable);
    name->SetText(names[i].c_str());
    row->addColumn(number);
    row->addColumn(name);
    table->addRow(row);
  }
  table->setRepaint();
  table->setRepaintCtrls();
}

std::string NameAt(uxTableCtrl* table, int index) {
  const uxButton* b = name_rows_cpp::NameButton(table, index);
  // A missing row reads as an empty string, the same as an empty name.
  return b != nullptr ? b->GetText() : std::string();
}

// With duplicate names the first row wins; a null table gives -1.
int Find(uxTableCtrl* table, const std::string& name) {
  for (int i = 0; table != nullptr && i < table->getRowCount(); ++i)
    if (NameAt(table, i) == name) return i;
  return -1;
}

int Select(uxTableCtrl* table, const std::string& name) {
  const int row = Find(table, name);
  if (row < 0) return -1;
  table->selectRow(row, true);
  table->ScrollToSelected();
  return row;
}

std::vector<std::string> ListFiles(uxHost* host, uxTableCtrl* table, const char* dir, const char* ext) {
  std::vector<std::string> names = GetDirectoryFiles(platform::DataPath(dir), ext, true);
  // std::sort orders by byte value, so uppercase names come before lowercase ones.
  std::sort(names.begin(), names.end());
  Fill(host, table, names, 0xFFFFFF);
  return names;
}

bool UsableName(const std::string& name) {
  // Refuses empty names, names starting with '<' or '[', any containing '/' or '..', and any with
  // a byte below 0x20; "a/b" and "x..y" both give false.
  if (name.empty() || name[0] == '<' || name[0] == '[') return false;
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return false;
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace name_rows
