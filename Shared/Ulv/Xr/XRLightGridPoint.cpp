/*
 * Converts one light-grid sample to and from its stored form. Read fetches the whole record into
 * locals before it changes a member, which is what keeps the point intact when the file runs
 * short. Write checks the version first, so a rejected call puts nothing in the file.
 */
#include "XRLightGridPoint.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Str.h"

namespace
{
// Five bits to a byte, the top bits repeated below.
uint8 Expand5(uint32 _f)
{
	// 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
	return uint8((_f << 3) | (_f >> 2));
}
} // namespace

void CXR_LightGridPoint::Read(CCFile* _pFile, int _Version)
{
	if (_Version <= XR_LIGHTGRIDPOINT_VERSION)
	{
		uint8 Record[8];
		_pFile->Read(Record, mint(sizeof(Record)));
		m_Color = CPixel32(MRTC_LoadLE32(Record));
		m_Dir[0] = int8(Record[4]);
		m_Dir[1] = int8(Record[5]);
		m_Dir[2] = int8(Record[6]);
		m_Extra = Record[7];
	}
	else if (_Version == XR_LIGHTGRIDPOINT_VERSION_PACKED)
	{
		uint32 Word;
		_pFile->ReadLE(Word);
		const uint32 r = Expand5(Word & 31), g = Expand5((Word >> 5) & 31), b = Expand5((Word >> 10) & 31);
		m_Color = CPixel32((m_Color.m_Pixel & 0xff000000) | (r << 16) | (g << 8) | b);
		// Times 17 copies the 4 bits into both halves of the byte, and the signed cast makes 8 and
		// above negative: 7 gives 119, 8 gives 136, read as -120.
		for (int i = 0; i < 3; i++)
			m_Dir[i] = int8(uint8(((Word >> (15 + 4 * i)) & 15) * 17));
		m_Extra = Expand5((Word >> 27) & 31);
	}
	else
		ThrowError_static("CXR_LightGridPoint::Read", CStr("Unsupported version %.4x", _Version).Str());
}

void CXR_LightGridPoint::Write(CCFile* _pFile, int _Version) const
{
	if (_Version == XR_LIGHTGRIDPOINT_VERSION_PACKED)
		ThrowError_static("CXR_LightGridPoint::Write", "Version 2.0 means quantized data!");
	if (_Version != XR_LIGHTGRIDPOINT_VERSION)
		ThrowError_static("CXR_LightGridPoint::Write", CStr("Unsupported version %.4x", _Version).Str());
	if (m_Color.GetR() == 0 && m_Color.GetG() == 255 && m_Color.GetB() == 0)
		MRTC_Trace("Bad point!\n");

	uint8 Record[8];
	MRTC_StoreLE32(Record, m_Color.m_Pixel);
	Record[4] = uint8(m_Dir[0]);
	Record[5] = uint8(m_Dir[1]);
	Record[6] = uint8(m_Dir[2]);
	Record[7] = m_Extra;
	_pFile->Write(Record, mint(sizeof(Record)));
}
