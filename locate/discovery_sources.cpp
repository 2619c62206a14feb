// The one pointer to the discovery sources in force.
#include "locate/discovery_sources.h"

namespace {
DiscoverySources* current = nullptr;  // null until first use: then the build's default
}

DiscoverySources& Discovery() {
  if (!current) current = &DefaultDiscovery();
  return *current;
}

DiscoverySources* SetDiscovery(DiscoverySources* sources) {
  DiscoverySources* previous = &Discovery();
  current = sources;
  return previous;
}
