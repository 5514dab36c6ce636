// Result lists built from records given in the test, and read back.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "lists/lists.h"

namespace record_lists {

// A list owning a heap copy of each record, in the given order.
template <typename T> ombrel_list *list_of(std::initializer_list<T> records)
{
    ombrel_list *list = new_list(nullptr, nullptr, 0);
    for (const T &r : records) {
        T *copy = static_cast<T *>(std::malloc(sizeof(T)));
        *copy = r;
        append_node(list, new_node(nullptr, nullptr, copy));
    }
    return list;
}

// Copies of the list's records in order; none for a null list.
template <typename T> std::vector<T> records(const ombrel_list *list)
{
    std::vector<T> out;
    for (const ombrel_node *n = list ? list->head : nullptr; n; n = n->next)
        out.push_back(*static_cast<const T *>(n->data));
    return out;
}

} // namespace record_lists
