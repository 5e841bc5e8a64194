// Records and elements that point at objects they do not hold: each pointer is forgotten as
// its object ends (lifetime.i includes it in its place).

%{
namespace tovgui_life {

// ---- List items pointing at elements ----------------------------------------------------------

// The items whose icon is each image record: the script may delete the record (through the
// proxy it made it with) while an item still points at it.
std::unordered_map<const tImage*, std::vector<tListItem*>>& ItemsShowing() {
  static auto* map = new std::unordered_map<const tImage*, std::vector<tListItem*>>;
  return *map;
}
void UnpointIcon(tListItem* item) {
  const auto it = item->pIcon ? ItemsShowing().find(static_cast<const tImage*>(item->pIcon)) : ItemsShowing().end();
  if (it == ItemsShowing().end()) return;
  std::erase(it->second, item);
  if (it->second.empty()) ItemsShowing().erase(it);
}
void UnpointElement(tListItem* item) {
  if (Book* book = item->pElemt ? BookOf(item->pElemt) : nullptr) std::erase(book->items, item);
}
void UnpointItem(tListItem* item) {
  if (!item) return;
  UnpointElement(item);
  UnpointIcon(item);
}
void PointItem(tListItem* item, uxBaseElement* element) {
  UnpointElement(item);
  item->pElemt = element;
  if (element) BookFor(element).items.push_back(item);
}
void PointIcon(tListItem* item, tImage* icon) {
  UnpointIcon(item);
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

// Null for no icon; the copy (IconCopy) lives as long as the list.
tImage* CopyIcon(uxBaseElement* list, const tImage* icon) {
  if (!icon) return nullptr;
  auto copy = std::make_unique<IconCopy>();
  copy->image = *icon;
  if (icon->data) {
    copy->pixels.assign(icon->data, icon->data + std::size_t{icon->width} * icon->height);
    copy->image.data = copy->pixels.data();
  }
  tImage* shown = &copy->image;
  BookFor(list).icons.push_back(std::move(copy));
  return shown;
}

// ---- Elements that point at others they do not hold ---------------------------------------------

// Each link is noted in both elements' records (Book). An element is told of its end from the
// base's destructor, where it is no longer of its own class: the other ends are noted as the
// element they are.

void RowMadeWith(uxBaseElement* row, uxTableCtrl* table) {
  Book& book = BookFor(row);
  if (book.table)
    if (Book* old = BookOf(static_cast<uxBaseElement*>(book.table))) old->rows.erase(row);
  book.table = table;
  BookFor(static_cast<uxBaseElement*>(table)).rows.insert(row);
}
// The row the table repaints next (null for none).
void RepaintNext(uxTableCtrl* table, uxBaseElement* row) {
  auto* key = static_cast<uxBaseElement*>(table);
  Book& book = BookFor(key);
  if (book.repaintRow)
    if (Book* old = BookOf(book.repaintRow)) Unlist(old->repaintedBy, key);
  book.repainting = row ? table : nullptr;
  book.repaintRow = row;
  if (row) BookFor(row).repaintedBy.push_back(key);
}

// The element may end in its container while a list still shows it.
void ListShows(uxLISTCtrl* list, uxBaseElement* element) {
  BookFor(element).lists.push_back(list);
  BookFor(static_cast<uxBaseElement*>(list)).listed.push_back(element);
}

// The panel may end first.
void SelectShows(uxSelectCtrl* select, uxBaseElement* panel) {
  BookFor(panel).selects.push_back(select);
  BookFor(static_cast<uxBaseElement*>(select)).panels.push_back(panel);
}

// The element (whose record `book` was) ended: what points at it forgets it, and it leaves the
// records of what it pointed at.
void ForgetLinksOf(uxBaseElement* element, Book& book) {
  // As a panel selectors open, and as a selector.
  for (uxSelectCtrl* select : book.selects) {
    select->ForgetPanel(element);
    if (Book* of = BookOf(static_cast<uxBaseElement*>(select))) Unlist(of->panels, element);
  }
  for (uxBaseElement* panel : book.panels)
    if (Book* of = BookOf(panel)) Unlist(of->selects, element);
  // As an element lists show, and as a list.
  for (uxLISTCtrl* list : book.lists) {
    list->ForgetElement(element);
    Unhold(static_cast<uxBaseElement*>(list), element);
    if (Book* of = BookOf(static_cast<uxBaseElement*>(list))) Unlist(of->listed, element);
  }
  for (uxBaseElement* shown : book.listed)
    if (Book* of = BookOf(shown)) Unlist(of->lists, element);
  // As a row, and as the table rows were made with.
  if (book.table)
    if (Book* of = BookOf(static_cast<uxBaseElement*>(book.table))) of->rows.erase(element);
  for (uxBaseElement* row : book.rows) {
    Book* of = BookOf(row);
    if (!of || static_cast<uxBaseElement*>(of->table) != element) continue;
    static_cast<uxTableRow*>(row)->forgetTable();
    of->table = nullptr;
  }
  // As a table about to repaint a row, and as that row.
  if (book.repaintRow)
    if (Book* of = BookOf(book.repaintRow)) Unlist(of->repaintedBy, element);
  for (uxBaseElement* table : book.repaintedBy) {
    Book* of = BookOf(table);
    if (!of || of->repaintRow != element) continue;
    of->repainting->repaintRow(nullptr);
    of->repainting = nullptr;
    of->repaintRow = nullptr;
  }
}


// A script's callback deleted by name: no manager or device calls it again.
void CallbackEnds(GUIManagerCB* callback) {
  // Every manager of the script's until it is deleted, one whose end waits for a running call
  // on it (and may call its callbacks meanwhile) included.
  for (auto& [object, anchor] : Anchors()) {
    if (!anchor.manager) continue;
    auto* manager = static_cast<GUIManager*>(const_cast<void*>(object));
    if (manager->m_sendmsg_cb == callback) manager->m_sendmsg_cb = nullptr;
    if (manager->m_hooksendmsg_cb == callback) manager->m_hooksendmsg_cb = nullptr;
  }
}
void CallbackEnds(CANDevCB* callback) {
  for (auto& [object, anchor] : Anchors()) {
    if (!anchor.device) continue;
    auto* device = static_cast<CCANDev*>(const_cast<void*>(object));
    if (device->m_cb == callback) device->m_cb = nullptr;
  }
}

}  // namespace tovgui_life
%}
