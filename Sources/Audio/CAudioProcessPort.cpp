/*
 * Deletes the links a port owns and finds a link's position among them, giving -1 for an unknown
 * one.
 */
#include "Audio/CAudioProcessPort.h"

#include "Audio/CAudioProcessLink.h"

namespace qel {

CAudioProcessPort::~CAudioProcessPort()
{
    for (CAudioProcessLink* link : links) delete link;
}

int32_t CAudioProcessPort::findLink(const CAudioProcessLink* link) const
{
    for (int32_t i = 0; i < links.count(); ++i)
        if (links[i] == link) return i;
    return -1;
}

}  // namespace qel
