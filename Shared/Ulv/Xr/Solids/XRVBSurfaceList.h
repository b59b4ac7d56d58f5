// The render list of the direct renderers and the helpers they share.
//
// CXR_VBSurfaceList: the render list the direct renderers of brush solids and spline
// brushes hand their vertex buffers to. Opaque buffers of one surface are gathered in
// one entry, chained through the buffers' next-buffer links with the newest first;
// translucent buffers (and those of surfaces queued as translucent) get one entry each
// and a priority that falls with their distance from the eye.
//
// The list owns nothing: the buffers live in the frame's VB-manager heap and the
// surfaces in the surface context, so a list is emptied (Clear) before the heap it
// points into is begun again. How the entries are finally drawn belongs to the owner
// of the list. One thread at a time.
#ifndef XRVBSURFACELIST_H
#define XRVBSURFACELIST_H

#include "MDA_Vector.h"
#include "MMath.h"

class CRenderContext;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

// True when the sphere (_Centre, _Radius) of a model's space, moved by _M (model to
// camera), lies in the render context's viewport; false without a viewport.
bool XR_SphereInView(CRenderContext* _pRC, const CMat4Dfp32& _M, const CVec3Dfp32& _Centre, fp32 _Radius);
// The fixed light of the direct renderers' shaded display: normalize(-0.4, -0.6, 1).
CVec3Dfp32 XR_DirectLightDirection();
// Red, green and blue of _c times _k, truncated toward zero and kept within 0-255;
// alpha kept. A product that falls short of a whole number only by float rounding (k
// = 1 computed as 0.99999994) still gives that number.
CPixel32 XR_DirectShadeColor(CPixel32 _c, fp32 _k);

class CXR_VBSurfaceList
{
public:
	// One entry: the first buffer of a chain and its surface (null for untextured).
	class CEntry
	{
	public:
		CXR_VertexBuffer* m_pVB;
		CXW_Surface* m_pSurface;
		bool m_bTranslucent; // an entry of its own; opaque buffers never join it
	};

	TList_Vector<CEntry> m_lEntries;

	CXR_VBSurfaceList();
	~CXR_VBSurfaceList();
	CXR_VBSurfaceList(const CXR_VBSurfaceList&) = delete;
	CXR_VBSurfaceList& operator=(const CXR_VBSurfaceList&) = delete;

	// Queues _pVB (not null). With a surface, its first sequence is evaluated at the
	// animation time into the list's scratch key frame (a surface without sequences is
	// queued without it). A translucent buffer, or one whose surface is flagged
	// transparent, gets priority 9 - |bound centre - eye|^2 / back plane^2 (the back
	// plane of the render context's viewport; 9 when there is none) and an entry of its
	// own; any other gets priority 0 and joins the entry of its surface at the front of
	// its chain, or a new entry. Centre and eye are in the model's space.
	void Submit(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, bool _bTranslucent,
		const CVec3Dfp32& _BoundPos, const CVec3Dfp32& _Eye, int _AnimTime, CXW_Surface* _pSurface);

	int GetNumEntries() const { return m_lEntries.Len(); }
	const CEntry& GetEntry(int _i) const { return m_lEntries[_i]; }
	// Forgets every entry (the buffers themselves are the heap's).
	void Clear();
	// The key frame the last Submit with a surface evaluated (null before any).
	CXW_SurfaceKeyFrame* GetLastFrame() const { return m_pLastFrame; }

private:
	TPtr<CXW_SurfaceKeyFrame> m_spScratchFrame;
	CXW_SurfaceKeyFrame* m_pLastFrame;
};

#endif
