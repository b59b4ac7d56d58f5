// CXR_LightGridPoint: one sample of a world's light grid: a colour, a light direction
// and one further byte, stored in full (8 bytes, version 0x100 and below) or quantised
// to one 32-bit word (version 0x200, read-only). Readers are safe on untrusted input:
// a short file raises the file's read error and leaves the point as it was.
#ifndef XRLIGHTGRIDPOINT_H
#define XRLIGHTGRIDPOINT_H

#include "MMath.h"

class CCFile;

enum
{
	XR_LIGHTGRIDPOINT_VERSION = 0x100,        // the full form, and the only one written
	XR_LIGHTGRIDPOINT_VERSION_PACKED = 0x200, // the quantised form
};

class CXR_LightGridPoint
{
public:
	CPixel32 m_Color; // 0xAARRGGBB
	int8 m_Dir[3];    // light direction x, y, z
	uint8 m_Extra;    // the further byte

	// Leaves the bytes as they are.
	CXR_LightGridPoint() {}
	CXR_LightGridPoint(CPixel32 _Color, const int8* _pDir, uint8 _Extra) : m_Color(_Color), m_Extra(_Extra)
	{
		m_Dir[0] = _pDir[0];
		m_Dir[1] = _pDir[1];
		m_Dir[2] = _pDir[2];
	}

	// Version up to 0x100: colour as uint32, the three direction bytes, the further
	// byte. Version 0x200: the packed word (red, green, blue in 5 bits each from bit 0,
	// direction x, y, z in 4 bits each, the further byte in the top 5 bits); alpha is
	// not stored there and stays as it is. Other versions throw "Unsupported version
	// %.4x".
	void Read(CCFile* _pFile, int _Version);
	// Writes the full form; only version 0x100 is written (0x200 throws "Version 2.0
	// means quantized data!", others "Unsupported version %.4x"). A point of the marker
	// colour of a bad sample (pure green) is reported on the debug output and written
	// all the same.
	void Write(CCFile* _pFile, int _Version) const;
};

#endif
