// CXR_VBSurfaceList: gathering of the direct renderers' vertex buffers by surface.
#include "XRVBSurfaceList.h"

#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRSurf.h"

// Only the centre is transformed, so _Radius stays right just for an _M without scale.
bool XR_SphereInView(CRenderContext* _pRC, const CMat4Dfp32& _M, const CVec3Dfp32& _Centre, fp32 _Radius)
{
	CVec3Dfp32 Centre;
	_Centre.MultiplyMatrix(_M, Centre);
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	return pVP && pVP->SphereInView(Centre, _Radius);
}

CVec3Dfp32 XR_DirectLightDirection()
{
	CVec3Dfp32 L(-0.4f, -0.6f, 1.0f);
	L.Normalize();
	return L;
}

CPixel32 XR_DirectShadeColor(CPixel32 _c, fp32 _k)
{
	auto Scale = [_k](int _v) {
		const fp32 f = fp32(_v) * _k + 0.001f;
		// The clamp comes before the conversion because turning an out-of-range float into an int
		// is undefined. A NaN _k fails both tests and gives 0.
		return f >= 255.0f ? 255 : (f > 0.0f ? int(f) : 0);
	};
	return CPixel32(Scale(_c.GetR()), Scale(_c.GetG()), Scale(_c.GetB()), _c.GetA());
}

CXR_VBSurfaceList::CXR_VBSurfaceList() : m_pLastFrame(nullptr) {}

CXR_VBSurfaceList::~CXR_VBSurfaceList() {}

void CXR_VBSurfaceList::Clear()
{
	m_lEntries.Clear();
	// The scratch frame itself is kept for the next Submit to reuse.
	m_pLastFrame = nullptr;
}

void CXR_VBSurfaceList::Submit(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, bool _bTranslucent,
	const CVec3Dfp32& _BoundPos, const CVec3Dfp32& _Eye, int _AnimTime, CXW_Surface* _pSurface)
{
	(void)_pVBM;
	if (_pSurface && _pSurface->GetNumSequences() > 0)
	{
		if (!m_spScratchFrame)
			m_spScratchFrame = new CXW_SurfaceKeyFrame;
		m_pLastFrame = _pSurface->GetFrame(0, fp32(_AnimTime), m_spScratchFrame);
	}

	if (_bTranslucent || (_pSurface && (_pSurface->m_Flags & XW_SURFFLAGS_TRANSPARENT)))
	{
		// Farther buffers draw first among the translucent ones.
		fp32 BackPlane = 0.0f;
		if (_pRC)
			if (CRC_Viewport* pVP = _pRC->Viewport_Get())
				BackPlane = pVP->GetBackPlane();
		const fp32 DistSqr = _BoundPos.DistanceSqr(_Eye);
		// With a back plane of 1000, a buffer 500 away gets 9 - 0.25 = 8.75 and one 1000 away gets
		// 8.
		_pVB->m_Priority = (BackPlane > 0.0f) ? 9.0f - DistSqr / (BackPlane * BackPlane) : 9.0f;
		m_lEntries.Add(CEntry{_pVB, _pSurface, true});
		return;
	}

	_pVB->m_Priority = 0.0f;
	// A null surface matches a null surface here, so opaque untextured buffers share one entry
	// too.
	for (int i = 0; i < m_lEntries.Len(); i++)
	{
		CEntry& Entry = m_lEntries[i];
		if (Entry.m_pSurface == _pSurface && !Entry.m_bTranslucent)
		{
			// The old head must be linked before it is replaced, or the chain behind it is lost:
			// submitting A, B, C gives C, B, A.
			_pVB->m_pNextVB = Entry.m_pVB;
			Entry.m_pVB = _pVB;
			return;
		}
	}
	m_lEntries.Add(CEntry{_pVB, _pSurface, false});
}
