// Shared checks of the BSP view tests: clip volumes as point sets, and a view instance
// whose model space is view space (eye at the origin looking along +z).
#ifndef BSPVIEWTESTSUPPORT_H
#define BSPVIEWTESTSUPPORT_H

#include "Raster/MRC_ClipVolume.h"
#include "WBSPViewInstance.h"

#include <gtest/gtest.h>

namespace NBSPViewTest
{
// True when _p lies inside (or within _Eps of) every plane of _V.
inline bool Inside(const CRC_ClipVolume& _V, const CVec3Dfp32& _p, fp32 _Eps = 0.01f)
{
	if (_V.m_nPlanes < 3)
		return false;
	for (int i = 0; i < _V.m_nPlanes; i++)
		if (_V.m_Planes[i].Distance(_p) > _Eps)
			return false;
	return true;
}

// A clip volume the traversal may hand on: at most 16 planes, each through the eye, and
// every outline vertex inside every side plane (a convex outline facing outwards).
inline void ExpectConvexThroughEye(const CRC_ClipVolume& _V, int _nOutline = -1)
{
	ASSERT_LE(_V.m_nPlanes, 16);
	const int nOutline = _nOutline < 0 ? _V.m_nPlanes : _nOutline;
	for (int i = 0; i < nOutline; i++)
	{
		const CPlane3Dfp32& P = _V.m_Planes[i];
		EXPECT_NEAR(P.Distance(_V.m_POV), 0.0f, 0.01f) << "plane " << i;
		for (int j = 0; j < nOutline; j++)
			EXPECT_LE(P.Distance(_V.m_Vertices[j]), 0.05f) << "plane " << i << " vertex " << j;
	}
}

// A view whose model space is its view space, eye at the origin, back plane at _Back.
inline void InitViewSpaceView(CBSPModel_ViewInstance& _View, fp32 _Back = 1000.0f)
{
	_View.m_ModelToView.Unit();
	_View.m_ViewToModel.Unit();
	_View.m_EyePos = CVec3Dfp32(0, 0, 0);
	_View.m_BackDist = _Back;
	_View.m_InvBackDist = 1.0f / _Back;
	_View.m_BackPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -_Back);
	_View.m_FrontPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -4.0f);
	// A 90-degree frustum.
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(-_Back, -_Back, _Back), CVec3Dfp32(_Back, -_Back, _Back),
		CVec3Dfp32(_Back, _Back, _Back), CVec3Dfp32(-_Back, _Back, _Back)};
	_View.m_RootClipVolume.GetVertices(lV, 4, _View.m_EyePos, false);
	_View.m_RootClipVolume.CreateFromVertices2();
}
} // namespace NBSPViewTest

#endif
