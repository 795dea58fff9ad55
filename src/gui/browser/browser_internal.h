// Helpers shared by the folder tree and the image list.
#pragma once

#include <QPointer>

namespace vantelo {

/// Links two partner controls both ways (a tree and its list): `self`'s old
/// partner and `partner`'s old partner forget their links first. A null
/// partner only unlinks `self`.
template <class Self, class Partner>
void linkPartners(Self* self, QPointer<Partner> Self::*mine, Partner* partner, QPointer<Self> Partner::*theirs)
{
    if (Partner* old = self->*mine; old && old->*theirs == self)
        old->*theirs = nullptr;
    self->*mine = partner;
    if (!partner)
        return;
    if (Self* previous = partner->*theirs; previous && previous != self)
        previous->*mine = nullptr;
    partner->*theirs = self;
}

}  // namespace vantelo
