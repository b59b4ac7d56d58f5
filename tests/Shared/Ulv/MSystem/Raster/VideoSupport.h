// Helpers of the video tests: a millisecond clock the test moves, and files of known
// bytes.
#ifndef VIDEOSUPPORT_H
#define VIDEOSUPPORT_H

#include "Raster/MVideoDecoder.h"

#include <vector>

namespace NVideoTest
{
// Stands still unless moved: Advance moves it, every reading adds m_ReadStep and every
// yield m_YieldStep.
class CFakeClock final : public IVideoClock
{
public:
	uint32 m_Now = 5000;
	uint32 m_ReadStep = 0;
	uint32 m_YieldStep = 1;
	int m_nYields = 0;
	uint32 Video_Milliseconds() override
	{
		const uint32 Now = m_Now;
		m_Now += m_ReadStep;
		return Now;
	}
	void Video_Yield() override
	{
		m_nYields++;
		m_Now += m_YieldStep;
	}
	void Advance(uint32 _ms) { m_Now += _ms; }
};

// Byte i of a test file.
inline uint8 FileByte(uint32 _i)
{
	return uint8((_i * 7) ^ (_i >> 8));
}

inline std::vector<uint8> FileBytes(uint32 _Size)
{
	std::vector<uint8> lBytes(_Size);
	for (uint32 i = 0; i < _Size; i++)
		lBytes[i] = FileByte(i);
	return lBytes;
}
} // namespace NVideoTest

#endif
