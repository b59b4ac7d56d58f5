// CXR_VertexBuffer: clearing, validity, drawing a chain and the vertex-usage list.
#include "Raster/MXR_VBManager.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Exception.h"

#include <cstring>

void CXR_VertexBuffer::Clear()
{
	// Plain data throughout: zero every byte, then the two non-zero defaults.
	memset(static_cast<void*>(this), 0, sizeof(*this));
	m_Color = CPixel32(0xFFFFFFFF);
	m_PrimType = CRC_PRIMTYPE_TRIANGLELIST;
}

bool CXR_VertexBuffer::IsValid() const
{
	if (!m_pAttrib)
		return false;
	if ((m_pV || m_VBID) && m_nPrim && m_piPrim)
		return true;
	return m_VBID && m_PrimType == CRC_PRIMTYPE_VERTEXBUFFER;
}

int CXR_VertexBuffer::GetChainLen() const
{
	int n = 0;
	for (const CXR_VertexBuffer* pVB = this; pVB; pVB = pVB->m_pNextVB)
		n++;
	return n;
}

void CXR_VertexBuffer::SetAttrib(CRenderContext* _pRC) const
{
	_pRC->Attrib_Set(*m_pAttrib);
}

void CXR_VertexBuffer::SetMatrix(CRenderContext* _pRC) const
{
	static const int s_liMode[5] = {0, 2, 3, 4, 5};
	for (int iMode : s_liMode)
	{
		_pRC->Matrix_SetMode(iMode);
		if (m_pTransform[iMode])
			_pRC->Matrix_Set(*m_pTransform[iMode]);
		else
			_pRC->Matrix_SetUnit();
	}
	_pRC->Matrix_SetMode(0);
	_pRC->Matrix_SetPalette(m_pMatrixPalette, m_nMatrixPalette);
}

int CXR_VertexBuffer::RenderGeometry(CRenderContext* _pRC)
{
	int nWalked = 0;
	for (CXR_VertexBuffer* pVB = this; pVB; pVB = pVB->m_pNextVB)
	{
		const int bAllUsed = (pVB->m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE) ? 0 : 1;
		if (pVB->m_PrimType == CRC_PRIMTYPE_VERTEXBUFFER)
		{
			if (pVB->m_VBID)
			{
				_pRC->Geometry_Color(pVB->m_Color);
				_pRC->Render_VertexBuffer(pVB->m_VBID, bAllUsed);
			}
		}
		else
		{
			if (pVB->m_VBID)
			{
				_pRC->Geometry_VertexBuffer(pVB->m_VBID, bAllUsed);
				_pRC->Geometry_Color(pVB->m_Color);
			}
			else
				_pRC->Geometry_VertexBuffer(*pVB, bAllUsed);

			switch (pVB->m_PrimType)
			{
			case CRC_PRIMTYPE_WIRELIST: _pRC->Render_IndexedWires(pVB->m_piPrim, pVB->m_nPrim); break;
			case CRC_PRIMTYPE_PRIMSTREAM: _pRC->Render_IndexedPrimitives(pVB->m_piPrim, pVB->m_nPrim); break;
			case CRC_PRIMTYPE_TRIANGLELIST: _pRC->Render_IndexedTriangles(pVB->m_piPrim, pVB->m_nPrim); break;
			default: ConsoleWrite(CStr("CXR_VertexBuffer::Render) Invalid primitive type: %d", int(pVB->m_PrimType))); break;
			}
		}
		nWalked++;
	}
	return nWalked;
}

int CXR_VertexBuffer::Render(CRenderContext* _pRC)
{
	SetAttrib(_pRC);
	SetMatrix(_pRC);
	return RenderGeometry(_pRC);
}

// ---------------------------------------------------------------------------------
// Vertex usage
// ---------------------------------------------------------------------------------
namespace
{
// Appends each index below the vertex count whose bit is clear, setting its bit. The
// output has room for one entry per vertex, which distinct indices cannot exceed.
class CUsageList
{
public:
	uint8* m_pBits;
	uint16* m_piOut;
	int m_nOut;
	int m_nV;

	void Add(const uint16* _piV, int _n)
	{
		for (int i = 0; i < _n; i++)
		{
			const int iV = _piV[i];
			if (iV >= m_nV)
				continue;
			uint8& Byte = m_pBits[iV >> 3];
			const uint8 Mask = uint8(1 << (iV & 7));
			if (!(Byte & Mask))
			{
				Byte |= Mask;
				m_piOut[m_nOut++] = uint16(iV);
			}
		}
	}
};

[[noreturn]] void ThrowInvalidStream()
{
	MRTC_ThrowError("CXR_VertexBuffer::BuildVertexUsage", "Invalid primitive stream.");
}

// Walks one level of a primitive stream (the layout of Raster/MRC_VertexBuffer.h),
// checking each entry before it is read; false when a length byte of 0 ends the whole
// walk. Entries of types 8-15 are not primitives the list can be built from.
bool AddStreamIndices(CUsageList& _List, const uint16* _piPrim, int _nPrim, const CRC_VertexBuffer& _VB, int _Level)
{
	const uint16* p = _piPrim;
	const uint16* pEnd = _piPrim + _nPrim;
	while (p < pEnd)
	{
		const int Type = *p & CRC_RIP_TYPEMASK;
		const int Len = *p >> 8;
		if (Type == CRC_RIP_END)
			return true;
		if (Len == 0)
			return false;
		if (Len > pEnd - p)
			ThrowInvalidStream();
		if (Type == CRC_RIP_NESTED)
		{
			if (Len < 4)
				ThrowInvalidStream();
			if (_Level + 1 >= CRCPrimStreamIterator::MAXLEVELS)
				MRTC_ThrowError("CXR_VertexBuffer::BuildVertexUsage", "Nesting too deep.");
			const uint32 iSub = uint32(p[1]) | (uint32(p[2]) << 16);
			const uint32 nWords = p[3];
			const CRC_PrimSubStream* pSub = (_VB.m_pPrimSubStreams && iSub < _VB.m_nPrimSubStreams) ?
				&_VB.m_pPrimSubStreams[iSub] : nullptr;
			if (!pSub || nWords > pSub->m_nPrim || (nWords > 0 && !pSub->m_piPrim))
				ThrowInvalidStream();
			if (!AddStreamIndices(_List, pSub->m_piPrim, int(nWords), _VB, _Level + 1))
				return false;
		}
		else if (Type > CRC_RIP_INDEXRUN6)
			MRTC_ThrowError("CXR_VertexBuffer::BuildVertexUsage", CStr("Unsupported primitive: %d", Type).Str());
		else
		{
			const int PerPrim = (Type == CRC_RIP_TRIANGLES) ? 3 : ((Type == CRC_RIP_QUADS) ? 4 : 1);
			const int nIndices = int(p[1]) * PerPrim;
			if (Len < 2 || 2 + nIndices > Len)
				ThrowInvalidStream();
			_List.Add(p + 2, nIndices);
		}
		p += Len;
	}
	return true;
}
} // namespace

bool CXR_VertexBuffer::BuildVertexUsage(CXR_VBManager* _pVBM)
{
	if (m_piVertexUsage || !(m_Flags & CXR_VBFLAGS_PARTIALVERTEXUSE))
		return true;
	const int nV = m_nV;
	if (_pVBM->GetAvail() < 2 * nV)
		return false;

	CUsageList List;
	List.m_pBits = _pVBM->GetVertexUsageBits(nV);
	List.m_piOut = static_cast<uint16*>(_pVBM->Alloc_Open());
	List.m_nOut = 0;
	List.m_nV = List.m_piOut ? nV : 0; // a full heap has room for no vertex at all
	// The bits are cleared again whatever happens, so the shared array stays clear.
	struct CClearBits
	{
		CUsageList& m_List;
		~CClearBits()
		{
			for (int i = 0; i < m_List.m_nOut; i++)
				m_List.m_pBits[m_List.m_piOut[i] >> 3] = 0;
		}
	} ClearBits{List};

	switch (m_PrimType)
	{
	case CRC_PRIMTYPE_TRIANGLELIST:
		if (m_piPrim)
			List.Add(m_piPrim, 3 * int(m_nPrim));
		break;
	case CRC_PRIMTYPE_WIRELIST:
		if (m_piPrim)
			List.Add(m_piPrim, m_nPrim);
		break;
	case CRC_PRIMTYPE_PRIMSTREAM:
		if (m_piPrim)
			AddStreamIndices(List, m_piPrim, m_nPrim, *this, 0);
		break;
	default:
		ConsoleWrite(CStr("CXR_VertexBuffer::BuildVertexUsage) Invalid primitive type: %d", int(m_PrimType)));
		break;
	}

	m_piVertexUsage = List.m_piOut;
	m_nVertexUsage = uint16(List.m_nOut);
	_pVBM->Alloc_Close(2 * List.m_nOut);
	return true;
}
