// A view clip for tests: it sees spheres and boxes that reach past the plane x = 0,
// keeps the last box it was asked about, and writes a render info a test sets into
// the caller's record for what it sees.
#ifndef TESTVIEWCLIP_H
#define TESTVIEWCLIP_H

#include "XRModel.h"

namespace NTestSupport
{
class CTestViewClip : public CXR_ViewClipInterface
{
public:
	CXR_RenderInfo m_Info; // what a visible query writes into the caller's info
	CVec3Dfp32 m_BoxMin, m_BoxMax;
	int m_nBoxQueries = 0;

	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&,
		const CMat4Dfp32&) override
	{
	}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&,
		const CMat4Dfp32&) override
	{
	}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	bool View_GetClip_Sphere(const CVec3Dfp32& _c, fp32 _r, int, int, CRC_ClipVolume*, CXR_RenderInfo* _pInfo) override
	{
		return Seen(_c.k[0] + _r > 0.0f, _pInfo);
	}
	bool View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int, int, CRC_ClipVolume*,
		CXR_RenderInfo* _pInfo) override
	{
		m_BoxMin = _Min;
		m_BoxMax = _Max;
		m_nBoxQueries++;
		return Seen(_Max.k[0] > 0.0f, _pInfo);
	}
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32& _c, fp32 _r, int a, int b, CRC_ClipVolume* p,
		CXR_RenderInfo* i, int) override
	{
		return View_GetClip_Sphere(_c, _r, a, b, p, i);
	}
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int a, int b, CRC_ClipVolume* p,
		CXR_RenderInfo* i, int) override
	{
		return View_GetClip_Box(_Min, _Max, a, b, p, i);
	}

private:
	bool Seen(bool _bSeen, CXR_RenderInfo* _pInfo) const
	{
		if (_bSeen && _pInfo)
			*_pInfo = m_Info;
		return _bSeen;
	}
};
} // namespace NTestSupport

#endif
