// Records and elements that point at objects they do not hold: each pointer is forgotten as
// its object ends (lifetime.i includes it in its place).

%{
namespace tovgui_life {

// ---- List items pointing at elements ----------------------------------------------------------

std::unordered_map<uxBaseElement*, std::vector<tListItem*>>& ItemsOf() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<tListItem*>>;
  return *map;
}
// The items whose icon is each image record: the script may delete the record (through the
// proxy it made it with) while an item still points at it.
std::unordered_map<const tImage*, std::vector<tListItem*>>& ItemsShowing() {
  static auto* map = new std::unordered_map<const tImage*, std::vector<tListItem*>>;
  return *map;
}
template <typename Target>
void Unpoint(std::unordered_map<Target*, std::vector<tListItem*>>& items, Target* target, tListItem* item) {
  if (!target) return;
  const auto it = items.find(target);
  if (it == items.end()) return;
  std::erase(it->second, item);
  if (it->second.empty()) items.erase(it);
}
void UnpointItem(tListItem* item) {
  if (!item) return;
  Unpoint(ItemsOf(), item->pElemt, item);
  Unpoint(ItemsShowing(), static_cast<const tImage*>(item->pIcon), item);
}
void PointItem(tListItem* item, uxBaseElement* element) {
  Unpoint(ItemsOf(), item->pElemt, item);
  item->pElemt = element;
  if (element) ItemsOf()[element].push_back(item);
}
void PointIcon(tListItem* item, tImage* icon) {
  Unpoint(ItemsShowing(), static_cast<const tImage*>(item->pIcon), item);
  item->pIcon = icon;
  if (icon) ItemsShowing()[icon].push_back(item);
}
// An image record ends: no item points at it any more.
void IconEnded(const tImage* icon) {
  const auto it = ItemsShowing().find(icon);
  if (it == ItemsShowing().end()) return;
  for (tListItem* item : it->second) item->pIcon = nullptr;
  ItemsShowing().erase(it);
}

// A list's proxy holds the proxies of the elements its items show (its constructor's, else the
// one it was called through): a widget often refers back to the list, or to a callback of a
// manager that does, and the collector sees that cycle through the list's proxy.
void HoldForList(uxBaseElement* list, uxBaseElement* element, PyObject* input) { Hold(list, element, input); }

// The list shows a copy of each icon it is given: the script's record may point into a
// context's pictures, or at pixels allocImage made, either of which may be freed while the
// list lives, and the script may later change the record's size.
struct IconCopy {
  tImage image;
  std::vector<uint32_t> pixels;
};
std::unordered_map<uxBaseElement*, std::vector<std::unique_ptr<IconCopy>>>& IconsOf() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<std::unique_ptr<IconCopy>>>;
  return *map;
}
// Null for no icon; the copy lives as long as the list.
tImage* CopyIcon(uxBaseElement* list, const tImage* icon) {
  if (!icon) return nullptr;
  auto copy = std::make_unique<IconCopy>();
  copy->image = *icon;
  if (icon->data) {
    copy->pixels.assign(icon->data, icon->data + std::size_t{icon->width} * icon->height);
    copy->image.data = copy->pixels.data();
  }
  tImage* shown = &copy->image;
  IconsOf()[list].push_back(std::move(copy));
  return shown;
}

// ---- Elements that point at others they do not hold ---------------------------------------------

// Each link is noted at both ends, so an end finds its own entries without walking the others'.
// An element is told of its end from the base's destructor, where it is no longer of its own
// class: the other ends are keyed by the element they are.

// The table each script-made row was made with (it scrolls the row's paint), and the rows
// made with each table; the row each table was last asked to repaint, and the tables about to
// repaint each row: either may end first.
std::unordered_map<uxBaseElement*, uxTableCtrl*>& RowTables() {
  static auto* map = new std::unordered_map<uxBaseElement*, uxTableCtrl*>;
  return *map;
}
std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>& RowsOfTable() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>;
  return *map;
}
struct RowToRepaint {
  uxTableCtrl* table;
  uxBaseElement* row;
};
std::unordered_map<uxBaseElement*, RowToRepaint>& RowsToRepaint() {
  static auto* map = new std::unordered_map<uxBaseElement*, RowToRepaint>;
  return *map;
}
std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>& TablesRepainting() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>;
  return *map;
}
void RowMadeWith(uxBaseElement* row, uxTableCtrl* table) {
  if (const auto it = RowTables().find(row); it != RowTables().end())
    EraseIf(RowsOfTable(), static_cast<uxBaseElement*>(it->second), [row](uxBaseElement* r) { return r == row; });
  RowTables()[row] = table;
  RowsOfTable()[static_cast<uxBaseElement*>(table)].push_back(row);
}
// The row the table repaints next (null for none).
void RepaintNext(uxTableCtrl* table, uxBaseElement* row) {
  auto* key = static_cast<uxBaseElement*>(table);
  if (const auto it = RowsToRepaint().find(key); it != RowsToRepaint().end()) {
    EraseIf(TablesRepainting(), it->second.row, [key](uxBaseElement* t) { return t == key; });
    RowsToRepaint().erase(it);
  }
  if (!row) return;
  RowsToRepaint()[key] = RowToRepaint{table, row};
  TablesRepainting()[row].push_back(key);
}

// The list controls whose items show each element, and the elements each list's items show:
// the element may end in its container while a list still shows it.
std::unordered_map<uxBaseElement*, std::vector<uxLISTCtrl*>>& ListsShowing() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxLISTCtrl*>>;
  return *map;
}
std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>& ElementsOfList() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>;
  return *map;
}
void ListShows(uxLISTCtrl* list, uxBaseElement* element) {
  ListsShowing()[element].push_back(list);
  ElementsOfList()[static_cast<uxBaseElement*>(list)].push_back(element);
}

// The selectors opening or leaving each panel, and the panels of each selector: the panel may
// end first.
std::unordered_map<uxBaseElement*, std::vector<uxSelectCtrl*>>& SelectsShowing() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxSelectCtrl*>>;
  return *map;
}
std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>& PanelsOfSelect() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxBaseElement*>>;
  return *map;
}
void SelectShows(uxSelectCtrl* select, uxBaseElement* panel) {
  SelectsShowing()[panel].push_back(select);
  PanelsOfSelect()[static_cast<uxBaseElement*>(select)].push_back(panel);
}

void ForgetPointersOf(uxBaseElement* element) {
  const auto is = [element](auto* other) { return static_cast<uxBaseElement*>(other) == element; };
  // As a panel selectors open, and as a selector.
  if (const auto it = SelectsShowing().find(element); it != SelectsShowing().end()) {
    for (uxSelectCtrl* select : it->second) {
      select->ForgetPanel(element);
      EraseIf(PanelsOfSelect(), static_cast<uxBaseElement*>(select), is);
    }
    SelectsShowing().erase(it);
  }
  if (const auto it = PanelsOfSelect().find(element); it != PanelsOfSelect().end()) {
    for (uxBaseElement* panel : it->second) EraseIf(SelectsShowing(), panel, is);
    PanelsOfSelect().erase(it);
  }
  // As an element lists show, and as a list.
  if (const auto it = ListsShowing().find(element); it != ListsShowing().end()) {
    for (uxLISTCtrl* list : it->second) {
      list->ForgetElement(element);
      Unhold(static_cast<uxBaseElement*>(list), element);
      EraseIf(ElementsOfList(), static_cast<uxBaseElement*>(list), is);
    }
    ListsShowing().erase(it);
  }
  if (const auto it = ElementsOfList().find(element); it != ElementsOfList().end()) {
    for (uxBaseElement* shown : it->second) EraseIf(ListsShowing(), shown, is);
    ElementsOfList().erase(it);
  }
  // As a row, and as the table rows were made with.
  if (const auto it = RowTables().find(element); it != RowTables().end()) {
    EraseIf(RowsOfTable(), static_cast<uxBaseElement*>(it->second), is);
    RowTables().erase(it);
  }
  if (const auto it = RowsOfTable().find(element); it != RowsOfTable().end()) {
    for (uxBaseElement* row : it->second) {
      const auto made = RowTables().find(row);
      if (made == RowTables().end() || !is(made->second)) continue;
      static_cast<uxTableRow*>(row)->forgetTable();
      RowTables().erase(made);
    }
    RowsOfTable().erase(it);
  }
  // As a table about to repaint a row, and as that row.
  if (const auto it = RowsToRepaint().find(element); it != RowsToRepaint().end()) {
    EraseIf(TablesRepainting(), it->second.row, is);
    RowsToRepaint().erase(it);
  }
  if (const auto it = TablesRepainting().find(element); it != TablesRepainting().end()) {
    for (uxBaseElement* table : it->second) {
      const auto next = RowsToRepaint().find(table);
      if (next == RowsToRepaint().end() || next->second.row != element) continue;
      next->second.table->repaintRow(nullptr);
      RowsToRepaint().erase(next);
    }
    TablesRepainting().erase(it);
  }
}

void FinishDevice(void* object);
void FinishManager(void* object);

// A script's callback deleted by name: no manager or device calls it again.
void CallbackEnds(GUIManagerCB* callback) {
  // The script's managers that are still there are the anchored ones.
  for (auto& [object, anchor] : Anchors()) {
    if (anchor.finish != &FinishManager) continue;
    auto* manager = static_cast<GUIManager*>(object);
    if (manager->m_sendmsg_cb == callback) manager->m_sendmsg_cb = nullptr;
    if (manager->m_hooksendmsg_cb == callback) manager->m_hooksendmsg_cb = nullptr;
  }
}
void CallbackEnds(CANDevCB* callback) {
  for (auto& [object, anchor] : Anchors()) {
    if (anchor.finish != &FinishDevice) continue;
    auto* device = static_cast<CCANDev*>(object);
    if (device->m_cb == callback) device->m_cb = nullptr;
  }
}

}  // namespace tovgui_life
%}
