// The lines a wire container holds, read back for tests of debug drawing.
#ifndef ZDK_TESTS_WIRELINES_H
#define ZDK_TESTS_WIRELINES_H

#include "Raster/MWireContainer.h"

#include <vector>

namespace NWireTest
{
// One live wire: its two end points, the colour of its first end and its duration.
struct CLine
{
	CVec3Dfp32 m_p0, m_p1;
	uint32 m_Color;
	fp32 m_Duration;
};

// The live wires in slot order.
inline std::vector<CLine> Lines(const CWireContainer& _Wires)
{
	std::vector<CLine> l;
	for (int i = 0; i < _Wires.GetNumSlots(); i++)
		if (_Wires.GetWire(i).m_Flags & CWIRE_FLAGS_LIVE)
			l.push_back({_Wires.GetVertex(2 * i), _Wires.GetVertex(2 * i + 1), _Wires.GetColor(2 * i).m_Pixel,
				_Wires.GetWire(i).m_Duration});
	return l;
}
} // namespace NWireTest

#endif
