// Heap blocks kept on a doubly linked list through their own `prev`/`next` headers, so a block
// can leave its list in constant time and the owner frees what is left at once.
#pragma once

#include <new>

namespace orvane {

template <class Block>
void linkBlockFront(Block *&head, Block *b)
{
    b->prev = nullptr;
    b->next = head;
    if (head)
        head->prev = b;
    head = b;
}

template <class Block>
void unlinkBlock(Block *&head, Block *b)
{
    if (b->prev)
        b->prev->next = b->next;
    else
        head = b->next;
    if (b->next)
        b->next->prev = b->prev;
}

// Frees every block on the list (each came from ::operator new) and leaves it empty.
template <class Block>
void freeBlockList(Block *&head)
{
    while (head) {
        Block *next = head->next;
        ::operator delete(head);
        head = next;
    }
}

}  // namespace orvane
