// CRC_Light: the render context's light record, the form in which the renderer hands
// device lighting its lights (CRC_Attributes::m_pLights). A record is 48 bytes in its
// field order; the capture file stores it in that layout.
#ifndef MRC_LIGHT_H
#define MRC_LIGHT_H

#include "MMath.h"

enum
{
	CRC_LIGHTTYPE_POINT = 0,
	CRC_LIGHTTYPE_DIRECTIONAL = 2,
	CRC_LIGHTTYPE_AMBIENT = 3,

	CRC_LIGHT_RECORDSIZE = 48,
};

class CRC_Light
{
public:
	int32 m_Type;         // CRC_LIGHTTYPE_*
	CPixel32 m_Color;
	uint32 m_Reserved0;   // 0
	CVec3Dfp32 m_Pos;
	CVec3Dfp32 m_Direction;
	uint32 m_Reserved1;   // 0
	fp32 m_Attenuation;   // a point light's inverse range
	uint32 m_Reserved2;   // 0

	// Type 0 (point), colour 0xFFFFFFFF, everything else 0.
	CRC_Light();

	// The 48-byte little-endian record, field by field.
	void Write(uint8* _pRecord) const;
	void Read(const uint8* _pRecord);
};

static_assert(sizeof(CRC_Light) == CRC_LIGHT_RECORDSIZE, "CRC_Light is the 48-byte light record");

#endif
