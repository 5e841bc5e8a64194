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

// The table each script-made row was made with (it scrolls the row's paint), and the row each
// table was last asked to repaint: either may end first.
std::unordered_map<uxBaseElement*, uxTableCtrl*>& RowTables() {
  static auto* map = new std::unordered_map<uxBaseElement*, uxTableCtrl*>;
  return *map;
}
std::unordered_map<uxTableCtrl*, uxBaseElement*>& RowsToRepaint() {
  static auto* map = new std::unordered_map<uxTableCtrl*, uxBaseElement*>;
  return *map;
}

// The list controls whose items show each element: the element may end in its container
// while a list still shows it.
std::unordered_map<uxBaseElement*, std::vector<uxLISTCtrl*>>& ListsShowing() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxLISTCtrl*>>;
  return *map;
}

// The selectors opening or leaving each panel: the panel may end first.
std::unordered_map<uxBaseElement*, std::vector<uxSelectCtrl*>>& SelectsShowing() {
  static auto* map = new std::unordered_map<uxBaseElement*, std::vector<uxSelectCtrl*>>;
  return *map;
}

void ForgetPointersOf(uxBaseElement* element) {
  if (const auto it = SelectsShowing().find(element); it != SelectsShowing().end()) {
    for (uxSelectCtrl* select : it->second) select->ForgetPanel(element);
    SelectsShowing().erase(it);
  }
  for (auto it = SelectsShowing().begin(); it != SelectsShowing().end();) {
    std::erase_if(it->second, [element](uxSelectCtrl* select) { return static_cast<uxBaseElement*>(select) == element; });
    it = it->second.empty() ? SelectsShowing().erase(it) : std::next(it);
  }
  if (const auto it = ListsShowing().find(element); it != ListsShowing().end()) {
    for (uxLISTCtrl* list : it->second) {
      list->ForgetElement(element);
      Unhold(static_cast<uxBaseElement*>(list), element);
    }
    ListsShowing().erase(it);
  }
  // Told from the base's destructor, where the element is no longer of its own class: lists
  // and tables are compared by address.
  for (auto it = ListsShowing().begin(); it != ListsShowing().end();) {
    std::erase_if(it->second, [element](uxLISTCtrl* list) { return static_cast<uxBaseElement*>(list) == element; });
    it = it->second.empty() ? ListsShowing().erase(it) : std::next(it);
  }
  RowTables().erase(element);
  for (auto it = RowTables().begin(); it != RowTables().end();) {
    if (static_cast<uxBaseElement*>(it->second) == element) {
      static_cast<uxTableRow*>(it->first)->forgetTable();
      it = RowTables().erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = RowsToRepaint().begin(); it != RowsToRepaint().end();) {
    if (static_cast<uxBaseElement*>(it->first) == element) {
      it = RowsToRepaint().erase(it);
    } else if (it->second == element) {
      it->first->repaintRow(nullptr);
      it = RowsToRepaint().erase(it);
    } else {
      ++it;
    }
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
