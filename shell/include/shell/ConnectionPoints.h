// The two connection points every class of the server offers, in enumeration order: the
// property-change sink, then the class's own source dispinterface. Sinks are accepted and
// kept; nothing in the server ever calls one.
#pragma once

#include "kocom/atl/ConnectionPoints.h"
#include "kocom/ocidl.h"

namespace kotessel::shell {

template <const IID* SourceIid>
class ConnectionPointsImpl : public kocom::atl::ConnectionPointContainerImpl {
 protected:
  ConnectionPointsImpl() : ConnectionPointContainerImpl({&IID_IPropertyNotifySink, SourceIid}) {}
  ~ConnectionPointsImpl() = default;
};

}  // namespace kotessel::shell
