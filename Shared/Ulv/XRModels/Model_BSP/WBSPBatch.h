// The references of a buffer's batch stream (see VB_AddPrimitives): the common case of
// appending one, inline for the loops that add many.
#ifndef WBSPBATCH_H
#define WBSPBATCH_H

#include "Raster/MRC_VertexBuffer.h"
#include "WBSPVB.h"

namespace NBSPBatch
{
enum
{
	kRefHeader = (BSP_VBPRIM_REFLEN << 8) | CRC_RIP_NESTED, // 0x0407
	kMaxStreamWords = 0xFFFF, // a reference's length word and a record's primitive count
};

// Whether a reference to a stream of _nPrim words can be appended to the batch stream
// of _Info without any of VB_AddPrimitives' other cases: the length fits the length
// word and the frame's batch stream exists with room for one more reference.
inline bool CanAddReference(const CBSP_VBInfo& _Info, int _nPrim)
{
	return _nPrim > 1 && _nPrim <= kMaxStreamWords && _Info.m_piPrim && _Info.m_nPrim >= 0 &&
		_Info.m_nPrim + BSP_VBPRIM_REFLEN <= _Info.m_MaxPrim;
}

// The reference to _piPrim (_nPrim words) at the end of the batch stream of _Info, which
// has room for it (its length is not negative), and the stream in the sub-stream table.
inline void AddReference(CBSP_VBInfo& _Info, const uint16* _piPrim, int _nPrim)
{
	const int iSub = int(uint32(_Info.m_nPrim) / BSP_VBPRIM_REFLEN);
	_Info.m_pPrimSubStreams[iSub].m_piPrim = _piPrim;
	_Info.m_pPrimSubStreams[iSub].m_nPrim = uint32(_nPrim);
	uint16* pRef = _Info.m_piPrim + _Info.m_nPrim;
	pRef[0] = uint16(kRefHeader);
	pRef[1] = uint16(iSub & 0xFFFF);
	pRef[2] = uint16(uint32(iSub) >> 16);
	pRef[3] = uint16(_nPrim);
	_Info.m_nPrim += BSP_VBPRIM_REFLEN;
}
} // namespace NBSPBatch

#endif
