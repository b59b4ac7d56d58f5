// Geometry descriptions and the walk of primitive streams.
#include "Raster/MRC_VertexBuffer.h"

#include "MRTC_Exception.h"

// Pointers are only dropped, never freed, so the arrays stay with whoever allocated them.
void CRC_VertexBuffer::Clear()
{
	m_nV = 0;
	m_nMWComp = 0;
	m_pV = nullptr;
	for (int i = 0; i < 4; i++)
	{
		m_pTV[i] = nullptr;
		m_nTVComp[i] = 0;
	}
	m_pN = nullptr;
	m_pCol = nullptr;
	m_pSpec = nullptr;
	m_pFog = nullptr;
	m_pMI = nullptr;
	m_pMW = nullptr;
	m_Color = CPixel32(0xFFFFFFFF);
	m_piPrim = nullptr;
	m_nPrim = 0;
	m_PrimType = CRC_PRIMTYPE_NONE;
	m_pPrimSubStreams = nullptr;
	m_nPrimSubStreams = 0;
}

// ---------------------------------------------------------------------------------
// CRCPrimStreamIterator
// ---------------------------------------------------------------------------------
namespace
{
inline int EntryType(uint16 _Header)
{
	return _Header & CRC_RIP_TYPEMASK;
}
// The length is the high byte, so an entry spans at most 255 words: a triangle list holds up to
// (255 - 2) / 3 = 84 triangles.
inline int EntryLen(uint16 _Header)
{
	return _Header >> 8;
}
} // namespace

CRCPrimStreamIterator::CRCPrimStreamIterator(const uint16* _piPrim, int _nPrim,
	const CRC_PrimSubStream* _pSubStreams, int _nSubStreams)
{
	Init(_piPrim, _nPrim, _pSubStreams, _nSubStreams);
}

CRCPrimStreamIterator::CRCPrimStreamIterator(const CRC_VertexBuffer& _VB)
{
	Init(_VB.m_piPrim, _VB.m_nPrim, _VB.m_pPrimSubStreams, int(_VB.m_nPrimSubStreams));
}

void CRCPrimStreamIterator::Init(const uint16* _piPrim, int _nPrim, const CRC_PrimSubStream* _pSubStreams,
	int _nSubStreams)
{
	// A null or negative stream becomes an empty one, which keeps the end pointer below valid.
	if (!_piPrim || _nPrim < 0)
		_nPrim = 0;
	for (int i = 0; i < MAXLEVELS; i++)
		m_lpPos[i] = m_lpEnd[i] = nullptr;
	m_lpPos[0] = _piPrim;
	m_lpEnd[0] = _piPrim + _nPrim;
	m_iLevel = 0;
	m_pCurrent = nullptr;
	m_pSubStreams = _pSubStreams;
	// Without a table the count is 0, so the index test in FindNextRealEntry refuses a nesting
	// entry.
	m_nSubStreams = _pSubStreams ? _nSubStreams : 0;
	Settle();
}

int CRCPrimStreamIterator::GetTriangleIndexCount(int _Type, int _Count)
{
	switch (_Type)
	{
	case CRC_RIP_TRIANGLES: return 3 * _Count;
	case CRC_RIP_TRISTRIP:
	case CRC_RIP_TRIFAN: return (_Count > 2) ? 3 * (_Count - 2) : 0;
	default: return -1;
	}
}

void CRCPrimStreamIterator::ThrowInvalid()
{
	MRTC_ThrowError("CRCPrimStreamIterator", "Invalid primitive stream.");
}

// Loops because a sub-stream may itself open with a nesting entry. End entries and bad types are
// left standing for Settle to judge.
void CRCPrimStreamIterator::FindNextRealEntry()
{
	for (;;)
	{
		const uint16* pPos = m_lpPos[m_iLevel];
		const uint16* pEnd = m_lpEnd[m_iLevel];
		if (pPos >= pEnd || EntryType(*pPos) != CRC_RIP_NESTED)
			return;
		// Header, the sub-stream index in two words and the length.
		const int Len = EntryLen(*pPos);
		if (Len < 4 || Len > pEnd - pPos)
			ThrowInvalid();
		if (m_iLevel + 1 >= MAXLEVELS)
		{
			m_lpPos[m_iLevel] = pPos + Len;
			MRTC_ThrowError("CRCPrimStreamIterator::FindNextRealEntry", "Nesting too deep.");
		}
		// Low word first: words 2 and 1 give 2 + 65536 = 65538.
		const uint32 iSub = uint32(pPos[1]) | (uint32(pPos[2]) << 16);
		const uint32 nWords = pPos[3];
		if (iSub >= uint32(m_nSubStreams) || nWords > m_pSubStreams[iSub].m_nPrim ||
			(nWords > 0 && !m_pSubStreams[iSub].m_piPrim))
			ThrowInvalid();
		// The upper level is moved past the entry before descending; otherwise Settle would enter
		// the same sub-stream again on its return.
		m_lpPos[m_iLevel] = pPos + Len;
		m_iLevel++;
		m_lpPos[m_iLevel] = m_pSubStreams[iSub].m_piPrim;
		m_lpEnd[m_iLevel] = m_pSubStreams[iSub].m_piPrim + nWords;
	}
}

bool CRCPrimStreamIterator::Settle()
{
	for (;;)
	{
		FindNextRealEntry();
		const uint16* pPos = m_lpPos[m_iLevel];
		const uint16* pEnd = m_lpEnd[m_iLevel];
		if (pPos < pEnd && EntryType(*pPos) != CRC_RIP_END)
		{
			const int Type = EntryType(*pPos);
			const int Len = EntryLen(*pPos);
			// Tested before the type and at whatever level, so the whole walk stops here even
			// inside a sub-stream; a step of 0 words could never advance.
			if (Len == 0)
			{
				// A length byte of 0 ends the walk.
				m_pCurrent = nullptr;
				return false;
			}
			if (Type > CRC_RIP_INDEXRUN6 || Len > pEnd - pPos || Len < 2)
				ThrowInvalid();
			const int PerPrim = (Type == CRC_RIP_TRIANGLES) ? 3 : ((Type == CRC_RIP_QUADS) ? 4 : 1);
			// Two quads need 2 + 2 x 4 = 10 words; a longer entry passes, and Next skips its spare
			// words.
			if (2 + int(pPos[1]) * PerPrim > Len)
				ThrowInvalid();
			m_pCurrent = pPos;
			return true;
		}
		// This level is exhausted or ended by an end entry.
		if (m_iLevel == 0)
		{
			m_pCurrent = nullptr;
			return false;
		}
		m_iLevel--;
	}
}

bool CRCPrimStreamIterator::Next()
{
	if (!m_pCurrent)
		return false;
	m_lpPos[m_iLevel] = m_pCurrent + EntryLen(*m_pCurrent);
	return Settle();
}

void CRCPrimStreamIterator::CheckStoredStream(const uint16* _piPrim, int _nPrim)
{
	// The constructor already checks the first entry and Next each later one, so the loop needs no
	// body.
	CRCPrimStreamIterator It(_piPrim, _nPrim);
	while (It.Next())
	{
	}
}
