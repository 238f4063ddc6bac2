// The program's indexed-colour icons as desktop images.
#pragma once

#include <QImage>

#include "resources/resource_types.h"

namespace qtdesk {

QImage iconImage(const resources::IconResource& icon);

}  // namespace qtdesk
