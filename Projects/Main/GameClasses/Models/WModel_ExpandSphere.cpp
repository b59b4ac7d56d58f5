// The expanding sphere model.
#include "WModel_ExpandSphere.h"

#include "EffectModelUtil.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "ModelSurfaceKey.h"
#include "Raster/MXR_VBManager.h"
#include "SinRandTable.h"
#include "SphereMesh.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// The names stand in the bit order of the SPHEREFLAGS_ values, from "clampcolors" for 0x1 to
// "fadeedges" for 0x100, with a null at the end. A name added or moved must keep the position of
// its bit.
const char* g_lSphereFlagNames[] = {"clampcolors", "bendnormals", "fadepoles", "postscale", "shade", "flatshade",
	"worldrot", "cullsort", "fadeedges", nullptr};

fp32 Noise(fp32 _x) { return CSinRandTable::GetShared().GetRand(_x); }
// The negated test also sends a NaN to 0.
fp32 Clamp255(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 255.0f) ? 255.0f : _x); }

// Parses into a local first, so a value with one non-finite component leaves both components of
// the field as they were.
bool ReadVec2(const CStr& _Value, CVec2Dfp32& _Field)
{
	CVec2Dfp32 v;
	v.ParseString(_Value);
	if (!std::isfinite(v.x) || !std::isfinite(v.y))
		return false;
	_Field = v;
	return true;
}

int32 ReadCount(const CStr& _Value)
{
	return _Value.Val_int();
}
} // namespace

CXR_Model_ExpandSphere::CXR_Model_ExpandSphere()
	: m_Time(0), m_EndTime(0), m_iRand(0), m_Seed(0), m_iSurface(0), m_PriorityOffset(0), m_Fade(0), m_bTransform(false),
	  m_bSizeWarned(false)
{
	m_VBBuilder.Clear();
	SetDefaults();
	m_Mat.Unit();
	m_NormalMat.Unit();
}

// The values are in the units of the keys, before OnCreate scales them.
void CXR_Model_ExpandSphere::SetDefaults()
{
	m_PriorityOffset = 0.0f;
	m_nSegments = m_nSides = 10;
	m_Duration = 3.0f;
	m_Radius0 = 10.0f;
	m_Radius1 = 100.0f;
	m_RotSpeed = m_RotNoise = m_RotOffset = CVec3Dfp32(0, 0, 0);
	m_RotNoiseFreq = 0.0f;
	m_Scale = CVec3Dfp32(1, 1, 1);
	m_TexOffset = CVec2Dfp32(0, 0);
	m_TexScale = CVec2Dfp32(1, 1);
	m_TexNoise = m_TexNoiseFreq = CVec2Dfp32(0, 0);
	for (int i = 0; i < 4; i++)
	{
		m_lColor[i] = 255.0f;
		m_lColorNoise[i] = 0.0f;
	}
	m_ColorNoiseSpread = m_ColorNoiseFreq = 0.0f;
	m_FadeTime = 0.0f;
	// An "FLG" key replaces this whole set: a key that names only "shade" also turns off colour
	// clamping and the pole fade.
	m_Flags = SPHEREFLAGS_CLAMPCOLORS | SPHEREFLAGS_FADEPOLES;
	m_PoleThreshold = 0.9f;
}

// The order matters: defaults first, so that a key left out has a known value, then the keys, then
// the unit scaling, once. Starting from the defaults again keeps a second call from scaling a
// value twice.
void CXR_Model_ExpandSphere::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	m_iSurface = GetSurfaceID("");
	SetDefaults();
	ParseKeys(_pParam);
	// With an "SU" number of 20 the offset is 20 x 0.01 + 0.5 = 0.7; without the key it is 0.5.
	m_PriorityOffset += 0.5f;
	m_RotSpeed *= 0.1f;
	m_RotNoise *= 0.1f;
	m_RotNoiseFreq *= 0.1f;
	m_TexNoise = CVec2Dfp32(m_TexNoise.x * 0.1f, m_TexNoise.y * 0.1f);
	m_TexNoiseFreq = CVec2Dfp32(m_TexNoiseFreq.x * 0.1f, m_TexNoiseFreq.y * 0.1f);
	m_ColorNoiseFreq *= 0.1f;
	// The mesh needs two bands and one side.
	m_nSegments = std::max(m_nSegments, 2);
	m_nSides = std::max(m_nSides, 1);
}

void CXR_Model_ExpandSphere::OnEvalKey(const CRegistry* _pReg)
{
	using namespace NEffectModelUtil;
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	if (Name == "SU")
	{
		CStr SurfName;
		fp32 Number;
		ModelSurfaceKey_Split(Value, SurfName, Number);
		m_iSurface = GetSurfaceID(SurfName.Str());
		m_PriorityOffset = Number * 0.01f;
	}
	else if (Name == "SEG")
		m_nSegments = ReadCount(Value);
	else if (Name == "SID")
		m_nSides = ReadCount(Value);
	else if (Name == "DU")
		ReadFloatKey(Value, m_Duration);
	else if (Name == "RA0")
		ReadFloatKey(Value, m_Radius0);
	else if (Name == "RA1")
		ReadFloatKey(Value, m_Radius1);
	else if (Name == "RO0")
		ReadVectorKey(Value, m_RotSpeed);
	else if (Name == "RO1")
		ReadVectorKey(Value, m_RotNoise);
	else if (Name == "RO2")
		ReadFloatKey(Value, m_RotNoiseFreq);
	else if (Name == "RO3")
		ReadVectorKey(Value, m_RotOffset);
	else if (Name == "SCL")
		ReadVectorKey(Value, m_Scale);
	else if (Name == "TX0")
		ReadVec2(Value, m_TexOffset);
	else if (Name == "TX1")
		ReadVec2(Value, m_TexScale);
	else if (Name == "TX2")
		ReadVec2(Value, m_TexNoise);
	else if (Name == "TX3")
		ReadVec2(Value, m_TexNoiseFreq);
	else if (Name == "CO0")
		ReadColorKey(Value, m_lColor);
	else if (Name == "CO1")
		ReadColorKey(Value, m_lColorNoise);
	else if (Name == "CO2")
		ReadFloatKey(Value, m_ColorNoiseSpread);
	else if (Name == "CO3")
		ReadFloatKey(Value, m_ColorNoiseFreq);
	else if (Name == "FT")
		ReadFloatKey(Value, m_FadeTime);
	else if (Name == "FLG")
		m_Flags = uint32(Value.TranslateFlags(g_lSphereFlagNames));
	else if (Name == "PTH")
		ReadFloatKey(Value, m_PoleThreshold);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// Stores the state's times in the model; without a state it answers for the time stored last. With
// radii 10 and 100 over 3 seconds, time 1.5 gives 10 + 90 / 3 x 1.5 = 55.
fp32 CXR_Model_ExpandSphere::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	if (_pAnimState)
	{
		m_Time = _pAnimState->m_AnimTime0;
		m_EndTime = _pAnimState->m_AnimTime1;
	}
	if (!(m_Time <= m_Duration) || !(m_Duration > 0.0f))
		return 0.0f;
	return m_Radius0 + (m_Radius1 - m_Radius0) / m_Duration * m_Time;
}

void CXR_Model_ExpandSphere::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	const fp32 R = _pAnimState ? GetBound_Sphere(_pAnimState) : std::max(std::fabs(m_Radius0), std::fabs(m_Radius1));
	const fp32 S = std::max(std::max(std::fabs(m_Scale.x), std::fabs(m_Scale.y)), std::fabs(m_Scale.z));
	// The largest scale is used on every axis because rotation can turn the stretched axis
	// anywhere. Radius 55 with scale (1, 2, 1) gives a half side of 110.
	const fp32 e = std::fabs(R) * S;
	_Box.m_Min = CVec3Dfp32(-e, -e, -e);
	_Box.m_Max = CVec3Dfp32(e, e, e);
}

// Called back for each mesh vertex. It relies on the time, fade, matrices, view direction and
// random index that Render has set for the frame.
void CXR_Model_ExpandSphere::AddSphereVertex(const CVec3Dfp32& _d, fp32 _u, fp32 _v)
{
	const fp32 T = m_Time;
	// The noise phase depends on the direction alone, so vertices with the same direction get the
	// same disturbance and do not split apart in colour.
	const fp32 h = Noise(_d.x * 0.03f + 1.0f) + Noise(_d.y * 0.05f + 1.0f) + Noise(_d.z * 0.07f + 1.0f);
	const fp32 R = m_Radius0 + (m_Radius1 - m_Radius0) / m_Duration * T;
	CVec3Dfp32 Pos = _d * R;
	CVec3Dfp32 N = _d;
	// The index is read but not advanced here: all vertices of a frame must share these two
	// phases, or the texture noise would break up from vertex to vertex.
	const fp32 r1 = MFloat_GetRand(m_iRand), r2 = MFloat_GetRand(m_iRand + 1);
	// Offset and noise are added before the scale, so an offset of 0.5 with a scale of 2 moves the
	// texture by 1.
	const fp32 u = (_u + m_TexOffset.x + Noise(m_TexNoiseFreq.x * (r1 + T + h)) * m_TexNoise.x) * m_TexScale.x;
	const fp32 v = (_v + m_TexOffset.y + Noise(m_TexNoiseFreq.y * (r2 + T + h)) * m_TexNoise.y) * m_TexScale.y;

	// One noise value drives all four channels, each by its own amplitude.
	const fp32 w = Noise(m_ColorNoiseFreq * (h * m_ColorNoiseSpread + T)) - 0.5f;
	fp32 c[4];
	for (int i = 0; i < 4; i++)
	{
		c[i] = m_lColor[i] + w * m_lColorNoise[i];
		if (m_Flags & SPHEREFLAGS_CLAMPCOLORS)
			c[i] = Clamp255(c[i]);
	}
	// Measured on the untransformed direction, so the faded poles turn with the sphere. With
	// threshold 0.9, a height of 0.95 halves the alpha and the pole itself reaches 0.
	const fp32 z = std::fabs(_d.z);
	if ((m_Flags & SPHEREFLAGS_FADEPOLES) && z > m_PoleThreshold)
		c[3] *= 1.0f - (z - m_PoleThreshold) / (1.0f - m_PoleThreshold);
	c[3] *= m_Fade;
	if (m_bTransform)
	{
		Pos.MultiplyMatrix3x3(m_Mat);
		if (!(m_Flags & SPHEREFLAGS_BENDNORMALS))
			N.MultiplyMatrix3x3(m_NormalMat);
	}
	// For a unit normal the factor is 1 when it lies along the view axis and 0 once the cosine is
	// 0.1 or less.
	if (m_Flags & SPHEREFLAGS_FADEEDGES)
		c[3] *= std::max(std::fabs(N.x * m_ViewDir.x + N.y * m_ViewDir.y + N.z * m_ViewDir.z) - 0.1f, 0.0f) * 1.1111112f;
	// The position is added after the matrix, so rotation and scale act about the sphere's centre.
	Pos += m_Pos;
	m_VBBuilder.AddVertex(Pos.x, Pos.y, Pos.z, N.x, N.y, N.z, u, v, SphereMesh_PackColor(c[0], c[1], c[2], c[3]));
}

// Works in stages: frame values, the matrix, the buffer, triangles and vertices, then normals,
// lighting and drawing. AddSphereVertex reads the members filled by the early stages, so those
// must stay ahead of the mesh.
void CXR_Model_ExpandSphere::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_ExpandSphere::Render", "XR_ENGINE");
	if (!_pAnimState)
		return;
	const fp32 T = _pAnimState->m_AnimTime0;
	m_Time = T;
	m_EndTime = _pAnimState->m_AnimTime1;
	// The radius and the fade divide by the duration.
	if (!(m_Duration > 0.0f) || !(T <= m_Duration) || !std::isfinite(T))
		return;
	m_FadeTimeInv = (m_FadeTime > 0.0f) ? 1.0f / m_FadeTime : 0.0f;
	// The linear factor reaches 0 exactly at the duration, so the sphere does not pop out at full
	// strength.
	m_Fade = GetFade(_pAnimState, 1.0f) * (1.0f - T / m_Duration);

	m_Seed = m_iRand = _pAnimState->m_Anim0;
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	// The sign of this axis does not matter, as the edge fade takes the absolute cosine.
	m_ViewDir = InvView.GetRow(2);
	m_Pos = _WMat.GetRow(3);

	m_Mat.Unit();
	m_bTransform = false;
	const CVec3Dfp32 Zero(0, 0, 0);
	if (m_RotSpeed != Zero || m_RotOffset != Zero || m_RotNoise != Zero)
	{
		m_bTransform = true;
		for (int Axis = 2; Axis >= 0; Axis--)
		{
			// Each axis draws its own phase: Z takes the seed, Y the next index and X the one
			// after. Changing the loop order changes both the random phases and the composed
			// rotation.
			const fp32 r = MFloat_GetRand(m_iRand++);
			const fp32 Angle = (Noise(m_RotNoiseFreq * (r * 100.0f + T)) - 0.5f) * m_RotNoise.k[Axis] +
				m_RotSpeed.k[Axis] * T + m_RotOffset.k[Axis];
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
		m_bTransform = true;
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				m_Mat.k[r][c] *= (m_Flags & SPHEREFLAGS_POSTSCALE) ? m_Scale.k[c] : m_Scale.k[r];
	}
	if (!(m_Flags & SPHEREFLAGS_WORLDROT))
		m_Mat.Multiply3x3(_WMat, m_Mat);
	// Must follow the last change to m_Mat, since the normals are turned by a matrix derived from
	// it.
	SphereMesh_NormalMatrix(m_Mat, m_NormalMat);

	const bool bFlat = (m_Flags & SPHEREFLAGS_FLATSHADE) != 0;
	int nV, nT;
	if (!SphereMesh_GetCounts(m_nSegments, m_nSides, bFlat, nV, nT))
	{
		// Render runs every frame; the flag keeps the message to one per model.
		if (!m_bSizeWarned)
			ConsoleWriteL(CStr("CXR_Model_ExpandSphere: a sphere of %d bands and %d sides passes the 65535 vertices a "
							   "buffer holds; it is not drawn.",
				int(m_nSegments), int(m_nSides)));
		m_bSizeWarned = true;
		return;
	}
	uint32 VBFlags = MODELVB_COLORS | MODELVB_TEXCOORDS | MODELVB_NORMALS;
	if (m_Flags & SPHEREFLAGS_CULLSORT)
		VBFlags |= MODELVB_BACKFACES;
	if (bFlat)
		VBFlags |= MODELVB_UNSHARED;
	if (!m_VBBuilder.Create(this, m_pVBM, nV, nT, VBFlags))
		return;
	// Has to wait for Create, which supplies the buffer whose priority is shifted.
	m_VBBuilder.m_pVB->m_Priority += m_PriorityOffset;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);

	// Both calls need the same band and side counts, because the triangles index the vertices that
	// the second call adds.
	SphereMesh_AddTriangles(m_VBBuilder, m_nSegments, m_nSides);
	SphereMesh_ForEachVertex(m_nSegments, m_nSides,
		[this](const CVec3Dfp32& _d, fp32 _u, fp32 _v) { AddSphereVertex(_d, _u, _v); });

	if ((m_Flags & SPHEREFLAGS_BENDNORMALS) && !bFlat)
		m_VBBuilder.CreateSmoothNormals();
	if (bFlat)
		m_VBBuilder.UnshareVertices();
	// Lighting comes after the smoothing and the unsharing, since both settle the normals and
	// vertices it works on.
	if (m_Flags & (SPHEREFLAGS_SHADE | SPHEREFLAGS_FLATSHADE))
		m_VBBuilder.Light(m_Pos, this, m_pVBM);

	if (m_VBBuilder.m_nVertices && m_VBBuilder.m_nTriangles)
	{
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
		if (m_VBBuilder.m_pVBBack)
			m_SurfaceRender.Render(m_VBBuilder.m_pVBBack, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_ExpandSphere, CReferenceCount);
