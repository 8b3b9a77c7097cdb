#pragma once

#include <QObject>
#include <QPointer>

namespace velorin {

// Moves a receiver to the source it should now listen to (a page finds its host or controller
// only once it is placed, and the source may change): when source differs from the one
// followed, every connection from the old one to the receiver is dropped and signal is
// connected to slot on the new one. No source follows nothing.
template <typename Source, typename Receiver, typename Signal, typename Slot>
void followSource(QPointer<Source>& followed, Source* source, Receiver* receiver, Signal signal, Slot slot)
{
    if (source == followed)
        return;
    if (followed)
        QObject::disconnect(followed, nullptr, receiver, nullptr);
    followed = source;
    if (followed)
        QObject::connect(followed, signal, receiver, slot);
}

} // namespace velorin
