// The noise sphere model.
#include "WModel_Sphere.h"

#include "EffectModelUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "ModelSurfaceKey.h"
#include "Raster/MWireContainer.h"
#include "SinRandTable.h"
#include "SphereMesh.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Draws a sphere mesh rebuilt on each render, with smooth noise of direction and time moving its
// radius, texture coordinates and colour. OnCreate restores the defaults, lets ParseKeys hand the
// keys to OnEvalKey, then scales the stored rates once. Render works out the fade, camera axis,
// seed and shape matrices and keeps them in members. AddSphereVertex reads those members for each
// vertex, so they must be complete before the mesh walk begins. The filled buffers are then
// finalized and drawn.
const char* g_lNoiseSphereFlagNames[] = {"clampcolors", "bendnormals", "fadepoles", "postscale", "shade", "flatshade",
	"worldrot", "cullsort", "fadeedges", nullptr};

// Colour and rotation noise subtract 0.5 from this to swing both ways; radius and texture noise
// use it as it comes.
fp32 S(fp32 _x) { return CSinRandTable::GetShared().GetRand(_x); }
// The negated test sends NaN to 0 along with the negative values.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
fp32 Clamp255(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 255.0f) ? 255.0f : _x); }

// Parses into a local first, so a pair with a NaN or infinite component is refused whole and the
// field keeps its earlier value.
bool ReadVec2(const CStr& _Value, CVec2Dfp32& _Field)
{
	CVec2Dfp32 v;
	v.ParseString(_Value);
	if (!std::isfinite(v.x) || !std::isfinite(v.y))
		return false;
	_Field = v;
	return true;
}
} // namespace

CXR_Model_Sphere::CXR_Model_Sphere()
	: m_Time(0), m_EndTime(0), m_iRand(0), m_pWireContainer(nullptr), m_iSurface(0), m_Fade(0), m_CameraForward(0, 0, 0),
	  m_PlacementOffset(0, 0, 0), m_bShapeMatrix(false), m_bSizeWarned(false)
{
	m_VBBuilder.Clear();
	SetDefaults();
	m_Mat.Unit();
	m_NormalMat.Unit();
}

void CXR_Model_Sphere::SetDefaults()
{
	m_nSegments = m_nSides = 10;
	// Equal inner and outer radii leave the noise no range, so without radius keys the sphere
	// stays round at 100.
	m_lRadius[0] = m_lRadius[1] = 100.0f;
	m_lRadius[2] = m_lRadius[3] = 0.0f;
	m_LocalOffset = m_WorldOffset = m_RotBase = m_RotSpeed = m_RotNoise = CVec3Dfp32(0, 0, 0);
	m_RotNoiseRate = 0.0f;
	m_Scale = CVec3Dfp32(1, 1, 1);
	m_TexOffset = CVec2Dfp32(0, 0);
	m_TexScale = CVec2Dfp32(1, 1);
	m_TexNoise = m_TexNoiseRate = CVec2Dfp32(0, 0);
	for (int i = 0; i < 4; i++)
	{
		m_lColor[i] = 255.0f;
		m_lColorNoise[i] = 0.0f;
	}
	m_ColorNoiseFreq = m_ColorNoiseRate = 0.0f;
	m_FadeTime = 0.0f;
	// An "FLG" key replaces this set instead of adding to it: naming other flags alone switches
	// clamping and pole fading off.
	m_Flags = SPHEREFLAGS_CLAMPCOLORS | SPHEREFLAGS_FADEPOLES;
	m_PoleThreshold = 0.9f;
}

void CXR_Model_Sphere::OnCreate(const char* _pParam)
{
	MRTC_ProfileScope Scope("CXR_Model_Sphere::OnCreate", "XR_ENGINE");
	m_Params = _pParam;
	m_iSurface = GetSurfaceID("");
	SetDefaults();
	ParseKeys(_pParam);
	// Scaling must follow the parsing and run once per creation. An "RO0" of 5 becomes 0.5 turns
	// per unit of time; "RO3" is a fixed angle and stays unscaled.
	m_RotSpeed *= 0.1f;
	m_RotNoise *= 0.1f;
	m_RotNoiseRate *= 0.1f;
	m_TexNoise = CVec2Dfp32(m_TexNoise.x * 0.1f, m_TexNoise.y * 0.1f);
	m_TexNoiseRate = CVec2Dfp32(m_TexNoiseRate.x * 0.1f, m_TexNoiseRate.y * 0.1f);
	m_ColorNoiseRate *= 0.1f;
	// The mesh needs two bands and one side.
	m_nSegments = std::max(m_nSegments, 2);
	m_nSides = std::max(m_nSides, 1);
}

void CXR_Model_Sphere::OnEvalKey(const CRegistry* _pReg)
{
	using namespace NEffectModelUtil;
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	if (Name == "SU")
	{
		CStr SurfName;
		fp32 Ignored;
		// The number split off the surface value is dropped; this model has no use for it.
		ModelSurfaceKey_Split(Value, SurfName, Ignored);
		m_iSurface = GetSurfaceID(SurfName.Str());
	}
	else if (Name == "SEG")
		m_nSegments = Value.Val_int();
	else if (Name == "SID")
		m_nSides = Value.Val_int();
	else if (Name == "RA0")
		ReadFloatKey(Value, m_lRadius[0]);
	else if (Name == "RA1")
		ReadFloatKey(Value, m_lRadius[1]);
	else if (Name == "RA2")
		ReadFloatKey(Value, m_lRadius[2]);
	else if (Name == "RA3")
		ReadFloatKey(Value, m_lRadius[3]);
	else if (Name == "LOF")
		ReadVectorKey(Value, m_LocalOffset);
	else if (Name == "WOF")
		ReadVectorKey(Value, m_WorldOffset);
	else if (Name == "RO0")
		ReadVectorKey(Value, m_RotSpeed);
	else if (Name == "RO1")
		ReadVectorKey(Value, m_RotNoise);
	else if (Name == "RO2")
		ReadFloatKey(Value, m_RotNoiseRate);
	else if (Name == "RO3")
		ReadVectorKey(Value, m_RotBase);
	else if (Name == "SCL")
		ReadVectorKey(Value, m_Scale);
	else if (Name == "TX0")
		ReadVec2(Value, m_TexOffset);
	else if (Name == "TX1")
		ReadVec2(Value, m_TexScale);
	else if (Name == "TX2")
		ReadVec2(Value, m_TexNoise);
	else if (Name == "TX3")
		ReadVec2(Value, m_TexNoiseRate);
	else if (Name == "CO0")
		ReadColorKey(Value, m_lColor);
	else if (Name == "CO1")
		ReadColorKey(Value, m_lColorNoise);
	else if (Name == "CO2")
		ReadFloatKey(Value, m_ColorNoiseFreq);
	else if (Name == "CO3")
		ReadFloatKey(Value, m_ColorNoiseRate);
	else if (Name == "FT")
		ReadFloatKey(Value, m_FadeTime);
	else if (Name == "FLG")
		m_Flags = uint32(Value.TranslateFlags(g_lNoiseSphereFlagNames));
	else if (Name == "PTH")
		ReadFloatKey(Value, m_PoleThreshold);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// Places, colours and emits one vertex from its unit direction. The seed is the same for the whole
// mesh, so differences between vertices come from the direction alone.
void CXR_Model_Sphere::AddSphereVertex(const CVec3Dfp32& _d, fp32 _u, fp32 _v, int32 _iRand)
{
	const fp32 t = m_Time;
	// Neighbouring directions give nearly equal sums, which keeps the surface continuous. Adding 1
	// keeps the arguments positive for components in -1..1.
	const fp32 n = S(0.03f * _d.x + 1.0f) + S(0.05f * _d.y + 1.0f) + S(0.07f * _d.z + 1.0f);
	// Blends from radius 0 to radius 1: with 100 and 150, a noise of 0.5 gives 125. "RA2" sets how
	// strongly direction matters and "RA3" how fast time does.
	const fp32 R = m_lRadius[0] + S(n * m_lRadius[2] + m_lRadius[3] * t) * (m_lRadius[1] - m_lRadius[0]);
	// Offset and noise are added before the scale and so are multiplied by it: u 0.25 with offset
	// 0.5 and scale 2 gives 1.5. Consecutive seeds let u and v drift apart.
	const fp32 u = (_u + m_TexOffset.x + S(n + MFloat_GetRand(_iRand) + m_TexNoiseRate.x * t) * m_TexNoise.x) * m_TexScale.x;
	const fp32 v = (_v + m_TexOffset.y + S(n + MFloat_GetRand(_iRand + 1) + m_TexNoiseRate.y * t) * m_TexNoise.y) *
		m_TexScale.y;
	// One centred value serves all four channels, so they rise and fall together, each by its own
	// amount.
	const fp32 w = S(n * m_ColorNoiseFreq + m_ColorNoiseRate * t) - 0.5f;
	fp32 c[4];
	for (int i = 0; i < 4; i++)
	{
		c[i] = m_lColor[i] + w * m_lColorNoise[i];
		if (m_Flags & SPHEREFLAGS_CLAMPCOLORS)
			c[i] = Clamp255(c[i]);
	}
	const fp32 z = std::fabs(_d.z);
	// Fades from the threshold to the pole: at 0.9, a height of 0.95 keeps half the alpha and 1
	// keeps none. It follows the clamp, so an excess alpha cannot delay the fade.
	if ((m_Flags & SPHEREFLAGS_FADEPOLES) && z > m_PoleThreshold)
		c[3] *= 1.0f - (z - m_PoleThreshold) / (1.0f - m_PoleThreshold);
	// The local offset goes in before the matrix and turns with the sphere; the placement offset
	// is added after it and does not.
	CVec3Dfp32 p = _d * R + m_LocalOffset;
	CVec3Dfp32 m = _d;
	if (m_bShapeMatrix)
	{
		p.MultiplyMatrix3x3(m_Mat);
		// Bent normals stay unturned here because Render has CreateSmoothNormals replace them,
		// except on flat meshes.
		if (!(m_Flags & SPHEREFLAGS_BENDNORMALS))
			m.MultiplyMatrix3x3(m_NormalMat);
	}
	c[3] *= m_Fade;
	// Fades the silhouette: a facing of 0.1 or less gives 0, 0.55 gives about 0.5 and 1 gives 1.
	// The absolute value treats front and back alike.
	if (m_Flags & SPHEREFLAGS_FADEEDGES)
		c[3] *= std::max(std::fabs(m.x * m_CameraForward.x + m.y * m_CameraForward.y + m.z * m_CameraForward.z) - 0.1f, 0.0f) * 1.1111112f;
	p += m_PlacementOffset;
	m_VBBuilder.AddVertex(p.x, p.y, p.z, m.x, m.y, m.z, u, v, SphereMesh_PackColor(c[0], c[1], c[2], c[3]));
}

void CXR_Model_Sphere::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Sphere::Render", "XR_ENGINE");
	TPtr<CReferenceCount> spWire = MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER");
	m_pWireContainer = dynamic_cast<CWireContainer*>(spWire.Get());
	if (!_pAnimState)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	m_Time = t;
	m_EndTime = _pAnimState->m_AnimTime1;
	// An infinite or NaN time would spread through the noise into every vertex, so nothing is
	// drawn.
	if (!std::isfinite(t))
		return;
	const fp32 F = m_FadeTime;
	// A fade time of 0 means no fading and avoids the division. With 0.5, an end at 2 and time
	// 1.9, fade-in gives 1 and fade-out 0.2; the smaller wins. An end time of 0 or less disables
	// the fade-out.
	const fp32 fi = (F != 0.0f) ? Clamp01(t / F) : 1.0f;
	const fp32 fo = (m_EndTime > 0.0f && F != 0.0f) ? Clamp01((m_EndTime - t) / F) : 1.0f;
	m_Fade = (fi < fo) ? fi : fo;

	m_iRand = _pAnimState->m_Anim0;
	m_BoundRadius = m_lRadius[1];
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	m_CameraForward = InvView.GetRow(2);
	m_PlacementOffset = _WMat.GetRow(3) + m_WorldOffset;

	m_Mat.Unit();
	m_bShapeMatrix = false;
	const CVec3Dfp32 Zero(0, 0, 0);
	if (m_RotSpeed != Zero || m_RotBase != Zero || m_RotNoise != Zero)
	{
		m_bShapeMatrix = true;
		// Turns about z, then y, then x. Each axis takes the next seed so the wobbles differ, and
		// the advanced seed later feeds the texture noise.
		for (int Axis = 2; Axis >= 0; Axis--)
		{
			const fp32 Angle = (S(m_RotNoiseRate * t + MFloat_GetRand(m_iRand) * 100.0f) - 0.5f) * m_RotNoise.k[Axis] +
				m_RotSpeed.k[Axis] * t + m_RotBase.k[Axis];
			m_iRand++;
			if (Axis == 2)
				m_Mat.M_x_RotZ(Angle);
			else if (Axis == 1)
				m_Mat.M_x_RotY(Angle);
			else
				m_Mat.M_x_RotX(Angle);
		}
	}
	if (m_Scale != CVec3Dfp32(1, 1, 1))
	{
		m_bShapeMatrix = true;
		// Vectors are rows here, so scaling matrix columns stretches after the rotation, and
		// scaling rows stretches along the sphere's own axes before it.
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				m_Mat.k[r][c] *= (m_Flags & SPHEREFLAGS_POSTSCALE) ? m_Scale.k[c] : m_Scale.k[r];
	}
	if (!(m_Flags & SPHEREFLAGS_WORLDROT))
		m_Mat.Multiply3x3(_WMat, m_Mat);
	// Has to come after the rotation, scale and world matrix are combined, as it is derived from
	// the result.
	SphereMesh_NormalMatrix(m_Mat, m_NormalMat);

	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);
	const bool bFlat = (m_Flags & SPHEREFLAGS_FLATSHADE) != 0;
	int nV, nT;
	if (!SphereMesh_GetCounts(m_nSegments, m_nSides, bFlat, nV, nT))
	{
		// The flag is never cleared by Render, so a model that is too large reports once and not
		// on each frame.
		if (!m_bSizeWarned)
			ConsoleWriteL(CStr("CXR_Model_Sphere: a sphere of %d bands and %d sides passes the 65535 vertices a buffer "
							   "holds; it is not drawn.",
				int(m_nSegments), int(m_nSides)));
		m_bSizeWarned = true;
		return;
	}
	uint32 VBFlags = MODELVB_COLORS | MODELVB_TEXCOORDS | MODELVB_NORMALS;
	if (bFlat)
		VBFlags |= MODELVB_UNSHARED;
	if (m_Flags & SPHEREFLAGS_CULLSORT)
		VBFlags |= MODELVB_BACKFACES;
	if (!m_VBBuilder.Create(this, m_pVBM, nV, nT, VBFlags))
		return;

	// The indices depend only on the band and side counts, so the triangles can go in before the
	// vertices.
	SphereMesh_AddTriangles(m_VBBuilder, m_nSegments, m_nSides);
	const int32 c0 = m_iRand;
	SphereMesh_ForEachVertex(m_nSegments, m_nSides,
		[this, c0](const CVec3Dfp32& _d, fp32 _u, fp32 _v) { AddSphereVertex(_d, _u, _v, c0); });
	// Smooth normals need all the displaced positions, so this waits until the mesh walk is over.
	if ((m_Flags & SPHEREFLAGS_BENDNORMALS) && !bFlat)
		m_VBBuilder.CreateSmoothNormals();
	if (bFlat)
		m_VBBuilder.UnshareVertices();
	if (m_Flags & (SPHEREFLAGS_SHADE | SPHEREFLAGS_FLATSHADE))
		m_VBBuilder.RenderNormals(m_pWireContainer, 0.1f, CPixel32(0xFFFFFF00u), 10.0f);

	if (m_VBBuilder.m_nVertices > 0 && m_VBBuilder.m_nTriangles > 0)
	{
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
		if (m_VBBuilder.m_pVBBack)
			m_SurfaceRender.Render(m_VBBuilder.m_pVBBack, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Sphere, CReferenceCount);
