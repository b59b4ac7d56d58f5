// The dust-cloud effect model.
#include "WModel_DustCloud.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XRUtil.h"

#include <cmath>

// Draws a short burst of particles worked out afresh from the animation state, with nothing about
// a single puff kept between frames. OnCreate fetches the texture id that RenderVB binds, so it
// has to run first. RenderVB turns the state's times, size number and colour word into one
// particle array, takes its random values from the state's seed, and hands the array to
// Render_Particles. A puff therefore keeps its look while the time moves on.
void CXR_Model_DustCloud::OnCreate(const char*)
{
	MRTC_ProfileScope Scope("CXR_Model_DustCloud::OnCreate", "XR_ENGINE");
	m_iTexture = GetTextureID("DustCloud1");
}

bool CXR_Model_DustCloud::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_DustCloud::RenderVB", "XR_ENGINE");
	if (!_pVB || !_pAnimState)
		return false;
	_pVB->m_pAttrib->Attrib_RasterMode(1);
	_pVB->m_pAttrib->Attrib_Disable(0x4);
	_pVB->m_pAttrib->Attrib_TextureID(0, m_iTexture);
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);

	const fp32 c = fp32(_pAnimState->m_Anim1);
	m_BoundRadius = c * 0.6666667f;
	const fp32 t = _pAnimState->m_AnimTime0, D = _pAnimState->m_AnimTime1;
	// The line is formatted only when a console takes it, so a frame costs no heap.
	if (MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		ConsoleWrite(CStr("time = %f, duration = %f, size = %f", t, D, c));
	// The puffs divide by the duration: none without one.
	if (!(t <= D) || !(D > 0.0f))
		return false;

	const uint32 K = uint32(_pAnimState->m_Data[0]);
	const fp32 M22 = std::fabs(M.k[2][2]), M01 = std::fabs(M.k[0][1]), M00 = std::fabs(M.k[0][0]);
	const fp32 z = M.k[3][2];
	CXR_Particle2 lPuffs[10];
	int n = 0;
	for (int i = 0; i < 10; i++)
	{
		// Seed plus index gives a puff the same random values in each frame. The order of the Rand
		// calls is part of the look: one more call shifts the values of those after it.
		int32 e = int32(_pAnimState->m_Anim0) + i;
		auto Rand = [&]() { return MFloat_GetRand(e++); };
		const fp32 tl = t - 0.1f * Rand();
		// A random value of 0.5 with D = 2 gives a life of 1.5.
		const fp32 Dl = D * (Rand() + 1.0f) * 0.5f;
		if (tl < 0.0f || tl > Dl)
			continue;
		const fp32 u = tl / Dl;
		const fp32 s0 = Rand() * c * 0.5f;
		fp32 w = (Rand() + 1.0f) * 0.5f * (1.0f - u * u) * 0.4f;
		// Fades by view depth: at z = 250 half of w is left, at 300 nothing, and the next test
		// drops what has gone negative.
		if (z > 200.0f)
			w = w * (1.0f - (z - 200.0f) * 0.01f);
		if (w <= 0.0f || z < 0.0f)
			continue;
		const fp32 m = 1.0f - M22;
		const fp32 dx0 = (Rand() - 0.5f) * (1.0f - (M01 + 1.0f) * 0.5f * m);
		const fp32 dy0 = (Rand() - 0.5f) * (1.0f - (M00 + 1.0f) * 0.5f * m);
		CVec3Dfp32 d(dx0, dy0, 0.0f);
		d.Normalize();
		const fp32 X = (Rand() + 1.0f) * 0.5f * (std::sin(fp32(M_PI) * u) + 1.0f) * 0.5f * (M22 * M22 * M22 * 0.5f + 1.0f) * c;
		const fp32 v = 1.0f - u;
		const fp32 v2 = v * v, v4 = v2 * v2, v8 = v4 * v4;
		// The share of the way travelled, quick at first: 0 at birth, about 0.48 at u = 0.25 and 1
		// at the end.
		const fp32 q = (1.0f - v8 + u * u) * 0.5f;
		const fp32 Alpha = (Rand() - 0.5f) * u * 18.849556f;
		const fp32 Rot = Rand() * std::sin(Alpha) * v4 * 0.4f + 0.5f;
		const fp32 a = fp32(K >> 24) * w;
		CXR_Particle2& P = lPuffs[n++];
		P.m_Pos = CVec3Dfp32(d.x * s0 * q, d.y * s0 * q, 0.1f * X);
		P.m_Angle = Rot;
		P.m_Size = X;
		P.m_Color = CPixel32((K & 0xFFFFFF) | (uint32((a >= 255.0f) ? 255 : int(a)) << 24));
	}
	if (!n)
		return false;
	return CXR_Util::Render_Particles(m_pVBM, _pVB, M, lPuffs, n, nullptr, 10);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_DustCloud, CReferenceCount);
