// Water tiles: a rectangle whose surface height is the sum of three travelling sine
// waves. Drawn, it becomes a grid whose density follows each edge's camera distance
// (crack-free between edges of different density), textured by a surface that may
// show a mirror and a see-through texture portal. As a physics model it answers
// medium queries: the surface's liquid medium below the waves inside the rectangle,
// air elsewhere; it never blocks lines, spheres or boxes.
//
// Creation text of CXR_Model_WaterTile, comma-separated, empty fields keep defaults:
//   size [512], amplitude a [15], surface ["WATERTILE3"], least subdivision [4],
//   most subdivision [12], wave scale [2].
// CXR_Model_WaterTile2: surface, amplitude, width, height, texture scale u and v, wave
//   scale u and v, least subdivision x and y, most subdivision x and y.
// Wave amplitudes are a, 0.33 a and 0.2 a for waves 1, 3 and 2.
#ifndef WMODEL_WATERTILE_H
#define WMODEL_WATERTILE_H

#include "GridStrips.h"
#include "MRTC_Str.h"
#include <algorithm>
#include "XRLight.h"
#include "XRPhysicsModel.h"
#include "XRSurf.h"

class CXR_Model_WaterTile : public CXR_PhysicsModel
{
	MRTC_DECLARE;

public:
	CXR_WorldLightState m_LightState;
	TPtr<CXW_SurfaceKeyFrame> m_spKeyFrame;
	CStr m_SurfaceName;
	int32 m_SurfaceID;
	int32 m_MediumFlags;
	fp32 m_Width, m_Height;
	fp32 m_InvWidth, m_InvHeight;
	fp32 m_TexScaleU, m_TexScaleV;
	fp32 m_WaveScaleU, m_WaveScaleV;
	fp32 m_MaxSubdivX, m_MaxSubdivY;
	fp32 m_MinSubdivX, m_MinSubdivY;
	// Waves in the order 1, 3, 2.
	fp32 m_lFreqU[3], m_lFreqV[3];
	fp32 m_lAmp[3];
	fp32 m_lSpeed[3];
	CMat4Dfp32 m_PhysMatrix;
	CMat4Dfp32 m_PhysInvMatrix;
	CXR_AnimStateRec* m_pPhysAnimState;

	// Grid of the last render that got that far.
	int m_LastNX = 0, m_LastNY = 0;

	// Throws "No texture-context." without "SYSTEM.TEXTURECONTEXT".
	CXR_Model_WaterTile();

	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	virtual void OnPostCreate();
	// Sets the amplitudes of the three waves from the first's.
	void SetAmplitude(fp32 _a);

	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	void OnPrecache(CXR_Engine* _pEngine) override;

	void Phys_GetBound_Sphere(const CMat4Dfp32& _Pos, CVec3Dfp32& _Centre, fp32& _Radius) override;
	void Phys_GetBound_Box(const CMat4Dfp32& _Pos, CBox3Dfp32& _Box) override;
	void Phys_Init(const CMat4Dfp32& _Pos, CXR_AnimStateRec* _pAnimState, CRenderContext* _pDebugRC) override;
	using CXR_PhysicsModel::Phys_GetMedium;
	void Phys_GetMedium(const CVec3Dfp32& _Point, CXR_MediumDesc& _Medium) override;
	int Phys_GetMedium(const CVec3Dfp32& _Point) override;
	bool Phys_IntersectLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _MediumFlags, CCollisionInfo* _pInfo) override;
	bool Phys_IntersectSphere(const CMat4Dfp32& _Pos, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags,
		CCollisionInfo* _pInfo) override;
	bool Phys_IntersectBox(const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags, CCollisionInfo* _pInfo) override;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override;

	// Phase time of a time in seconds: -(t x 20) / 30.
	static fp32 PhaseTime(fp32 _Time) { return -(_Time * 20.0f) / 30.0f; }
	// Wave height at tile coordinates (exact sines), tile at world (tx, ty).
	fp32 WaveHeight(fp32 _u, fp32 _v, fp32 _e, fp32 _tx, fp32 _ty) const;
	// Segments of an edge whose midpoint lies _Dist past the bound.
	static fp32 EdgeSegments(fp32 _Min, fp32 _Max, fp32 _Dist) { return std::max(_Min, _Max - 1.0f - _Dist / 64.0f); }
	static int GridSide(fp32 _Segments) { return GridStrips_Side(_Segments); }

protected:
	CXW_Surface* GetSurfaceVariant(CXR_Engine* _pEngine);
};

class CXR_Model_WaterTile2 : public CXR_Model_WaterTile
{
	MRTC_DECLARE;

public:
	using CXR_Model_WaterTile::Create;
	void Create(const char* _pParam) override;
};

#endif
