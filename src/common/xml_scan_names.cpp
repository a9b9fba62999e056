// The scanner's names and namespaces (xml_scan_state.h): names interned, prefixes and URIs
// bound, expanded names.
#include "xml_scan_state.h"

#include <cstring>

namespace qx::xml {

namespace {
const char* const SEPARATOR = "}";  // between a URI and a local name, as XmlStream's
}  // namespace

// Probes linearly from the hash until an empty slot. The loop ends because the table is never more
// than half full. `head` already covers the first 8 bytes, so the byte comparison starts at 8 and
// names of up to 8 bytes need none.
State::Name* State::intern(const char* p, size_t n, uint64_t head) {
    uint32_t hash = name_hash(head, p, n);
    size_t mask = index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = index[i];
        if (!s.name) break;
        if (s.hash == hash && s.name->head == head && s.name->raw.size() == n &&
            (n <= 8 || std::memcmp(s.name->raw.data() + 8, p + 8, n - 8) == 0))
            return s.name;
    }
    size_t colon;
    if (!valid_name(p, n, colon)) return nullptr;
    // The limits are tested before anything is added, so a refused name leaves the tables
    // unchanged.
    if (names.size() >= MAX_NAMES || name_bytes + n > MAX_NAME_BYTES) return nullptr;
    names.emplace_back();
    Name& e = names.back();
    e.raw.assign(p, n);
    e.head = head;
    name_bytes += n;
    // For "a:bc" the colon is at 1, so `local` is 2 and `slot` is that of "a". For "xmlns:p"
    // `slot` stays 0 and `declares` is the slot of "p".
    if (colon != std::string::npos) {
        e.local = static_cast<uint32_t>(colon + 1);
        std::string_view prefix(p, colon);
        if (ns && prefix == "xmlns") {
            e.declares = slot_of(std::string_view(p + colon + 1, n - colon - 1));
        } else {
            e.slot = slot_of(prefix);
        }
    } else if (ns && e.raw == "xmlns") {
        e.declares = 0;
    }
    // The 513th name doubles the 1024 slots. Entries move by their stored hash, and the Name
    // pointers stay valid since the deque only grows at its end.
    if (names.size() * 2 > index.size()) {
        std::vector<Slot> grown(index.size() * 2);
        size_t m = grown.size() - 1;
        for (const Slot& s : index)
            if (s.name) {
                size_t i = s.hash & m;
                while (grown[i].name) i = (i + 1) & m;
                grown[i] = s;
            }
        index.swap(grown);
    }
    // The table may have just been replaced, so the position found by the first loop cannot be
    // reused.
    mask = index.size() - 1;
    size_t i = hash & mask;
    while (index[i].name) i = (i + 1) & mask;
    index[i] = Slot{hash, &e};
    return &e;
}

// A slot indexes both `prefixes` and `bound`, so the two must grow together. Slots are not given
// back when a binding ends; only the slot's stack in `bound` shrinks.
int State::slot_of(std::string_view prefix) {
    auto it = prefix_ids.find(std::string(prefix));
    if (it != prefix_ids.end()) return it->second;
    prefix_ids.emplace(std::string(prefix), static_cast<int>(prefixes.size()));
    prefixes.emplace_back(prefix);
    bound.emplace_back();
    return static_cast<int>(prefixes.size() - 1);
}

const std::string* State::expand(int uri, const Name& name) {
    std::string full;
    if (uri != NO_URI) full = uris[static_cast<size_t>(uri)] + SEPARATOR;
    full.append(name.raw, name.local, std::string::npos);
    auto it = expanded_ids.find(full);
    if (it != expanded_ids.end()) return it->second;
    if (expanded.size() >= MAX_NAMES) return nullptr;
    expanded.push_back(std::move(full));
    const std::string* e = &expanded.back();
    // The key is a view into the deque's own string, which must therefore never be changed or
    // removed.
    expanded_ids.emplace(std::string_view(*e), e);
    return e;
}

const std::string* State::resolve_element(Name& name, int uri) {
    if (uri == UNBOUND || (uri == NO_URI && name.slot != 0)) return nullptr;  // an unbound prefix
    // Remembered so that element_name() skips the lookup while the prefix keeps this binding.
    name.element_uri = uri;
    return name.element_name = expand(uri, name);
}

const std::string* State::resolve_attribute(Name& name, int uri) {
    if (uri == UNBOUND || uri == NO_URI) return nullptr;
    name.attribute_uri = uri;
    return name.attribute_name = expand(uri, name);
}

// Binds a prefix (slot > 0) or the default namespace; false for what the scanner leaves to expat
// (a prefix undeclared, the reserved prefixes and URIs, the separator in a URI).
bool State::declare(int slot, std::string_view uri) {
    const std::string& prefix = prefixes[static_cast<size_t>(slot)];
    if (prefix == "xml" || prefix == "xmlns") return false;
    if (slot != 0 && uri.empty()) return false;
    if (uri.find(SEPARATOR[0]) != std::string_view::npos) return false;
    if (uri.find("www.w3.org/XML/1998/namespace") != std::string_view::npos ||
        uri.find("www.w3.org/2000/xmlns") != std::string_view::npos)
        return false;
    // An empty default namespace is pushed as NO_URI, hiding an outer default until unbind() pops
    // it.
    int id = NO_URI;
    if (!uri.empty()) {
        auto it = uri_ids.find(std::string(uri));
        if (it == uri_ids.end()) {
            if (uris.size() >= MAX_NAMES) return false;
            id = static_cast<int>(uris.size());
            uris.emplace_back(uri);
            uri_ids.emplace(std::string(uri), id);
        } else {
            id = it->second;
        }
    }
    // Pushed as a pair, since unbind() pops both. Every refusal returns before this point.
    bound[static_cast<size_t>(slot)].push_back(id);
    bindings.push_back(slot);
    return true;
}

}  // namespace qx::xml
