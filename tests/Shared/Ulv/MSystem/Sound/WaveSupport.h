// Helpers of the sound tests: WAV files assembled chunk by chunk, and a waveform's
// samples as one byte array.
#ifndef WAVESUPPORT_H
#define WAVESUPPORT_H

#include "Sound/MWaveContext.h"
#include "Sound/MWaveform.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_ByteOrder.h"
#include "WrittenBytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace NWaveTest
{
using NTestSupport::Put16;
using NTestSupport::Put32;

// One chunk: id, body size, body and the pad byte of an odd body. _SizeField, when not
// -1, is written as the size instead of the body's length.
inline std::vector<uint8> Chunk(const char* _pId, const std::vector<uint8>& _lBody, int64 _SizeField = -1)
{
	// Sized once and filled in place: growing the vector by inserts makes g++ 12 warn
	// of a copy out of bounds that cannot happen.
	std::vector<uint8> l(8 + _lBody.size() + (_lBody.size() & 1), 0);
	memcpy(l.data(), _pId, 4);
	MRTC_StoreLE32(l.data() + 4, uint32(_SizeField >= 0 ? _SizeField : int64(_lBody.size())));
	if (!_lBody.empty())
		memcpy(l.data() + 8, _lBody.data(), _lBody.size());
	return l;
}

// A PCM format body of 16 bytes (tag, channels, rate, byte rate, block align, bits).
inline std::vector<uint8> FmtBody(int _Tag, int _nChannels, uint32 _Rate, int _BlockAlign, int _Bits)
{
	std::vector<uint8> l;
	Put16(l, uint32(_Tag));
	Put16(l, uint32(_nChannels));
	Put32(l, _Rate);
	Put32(l, _Rate * uint32(_BlockAlign));
	Put16(l, uint32(_BlockAlign));
	Put16(l, uint32(_Bits));
	return l;
}

inline std::vector<uint8> Fmt(int _Tag, int _nChannels, uint32 _Rate, int _BlockAlign, int _Bits)
{
	return Chunk("fmt ", FmtBody(_Tag, _nChannels, _Rate, _BlockAlign, _Bits));
}

// "RIFF", the size of everything after it, "WAVE", then the chunks.
inline std::vector<uint8> Riff(const std::vector<std::vector<uint8>>& _lChunks)
{
	// Sized once and filled in place, as Chunk is.
	size_t Size = 4;
	for (const auto& c : _lChunks)
		Size += c.size();
	std::vector<uint8> l(8 + Size, 0);
	memcpy(l.data(), "RIFF", 4);
	MRTC_StoreLE32(l.data() + 4, uint32(Size));
	memcpy(l.data() + 8, "WAVE", 4);
	size_t Pos = 12;
	for (const auto& c : _lChunks)
	{
		if (!c.empty())
			memcpy(l.data() + Pos, c.data(), c.size());
		Pos += c.size();
	}
	return l;
}

// Channels x pixel size bytes of every frame, first frame first.
inline std::vector<uint8> Samples(CImage& _Wave)
{
	std::vector<uint8> l;
	const int n = _Wave.GetWidth() * _Wave.GetPixelSize();
	const uint8* p = (const uint8*)_Wave.Lock();
	for (int y = 0; p && y < _Wave.GetHeight(); y++)
		l.insert(l.end(), p + int64(y) * _Wave.GetModulo(), p + int64(y) * _Wave.GetModulo() + n);
	_Wave.Unlock();
	return l;
}
// A waveform of 16-bit samples, frame f of channel c holding _Sample(f, c) (its low 16
// bits, stored little-endian).
template <class F>
TPtr<CWaveform> Wave16(int _nFrames, int _nChannels, int _Rate, F _Sample)
{
	TPtr<CWaveform> sp = new CWaveform;
	sp->WT_Create(_nFrames, _nChannels, IMAGE_FORMAT_GRAY16);
	sp->WT_SetSampleRate(_Rate);
	uint8* p = (uint8*)sp->Lock();
	for (int f = 0; f < _nFrames; f++)
		for (int c = 0; c < _nChannels; c++)
			MRTC_StoreLE16(p + int64(f) * sp->GetModulo() + c * 2, uint16(_Sample(f, c)));
	sp->Unlock();
	return sp;
}
// A waveform of 16-bit samples, frame f of channel c holding _First + f * channels + c.
inline TPtr<CWaveform> Ramp16(int _nFrames, int _nChannels, int _Rate, int _First = 0)
{
	return Wave16(_nFrames, _nChannels, _Rate, [=](int _f, int _c) { return _First + _f * _nChannels + _c; });
}

// Registers a wave context of _Capacity IDs as "SYSTEM.WAVECONTEXT" for a scope.
class CWaveContextScope
{
public:
	TPtr<CWaveContext> m_spWC;
	explicit CWaveContextScope(int _Capacity = 256) : m_spWC(new CWaveContext(_Capacity))
	{
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spWC.Get()), "SYSTEM.WAVECONTEXT");
	}
	~CWaveContextScope() { MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spWC.Get()), "SYSTEM.WAVECONTEXT"); }
	CWaveContextScope(const CWaveContextScope&) = delete;
	CWaveContextScope& operator=(const CWaveContextScope&) = delete;
	CWaveContext* operator->() const { return m_spWC.Get(); }
};
} // namespace NWaveTest

#endif
