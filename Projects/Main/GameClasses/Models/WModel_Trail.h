// Streaks behind moving objects. CXR_Model_Trail, CXR_Model_MagicTrail and
// CXR_Model_DoubleTrail draw where their owner has been during the last ticks, from a
// CClientData_Trail: a ring of the owner's last ten tick matrices, refreshed once a
// tick. CXR_Model_BoltTrail and CXR_Model_TraceLight2 draw a straight streak along the
// render matrix's -x or +x axis whose length is the anim state's first animation id,
// fading with time. Everything is drawn as camera-facing strips or ribbons into one
// vertex buffer a frame; only the double trail reads creation text.
#ifndef WMODEL_TRAIL_H
#define WMODEL_TRAIL_H

#include "XRCustomModel.h"
#include "XRUtil.h"

enum
{
	TRAIL_ENTRIES = 10,
	TRAIL_MAXPOINTS = 256,
};

// The owner's last ten tick matrices with a level each (the double trail's
// intensity 0..3), the world box of every position since the last clear, and the
// inverse of the owner's own placement at the last refresh.
class CClientData_Trail : public CXR_ModelInstance
{
public:
	CMat4Dfp32 m_lMatrices[TRAIL_ENTRIES];
	int32 m_lLevels[TRAIL_ENTRIES];
	int32 m_LastTick; // -1 when empty
	int32 m_Count;    // 0..10
	int32 m_iNewest;  // -1 when empty
	CVec3Dfp32 m_BoxMin, m_BoxMax;
	CMat4Dfp32 m_InvOwnerMatrix;

	CClientData_Trail();
	// Last tick -1, count 0, newest -1.
	void Clear();

	// One tick of a world-object owner (_pOwner points at a CReferenceCount): a gap of
	// more than three ticks clears the ring first; the matrix and the level are stored
	// as the newest entry. Nothing without the refresh flag or for another owner.
	void OnRefresh(void* _pOwner, void* _pWorld, int _Tick, const CMat4Dfp32* _pMatrix, int _RefreshFlag,
		int _UserValue) override;
	// Asks the owner's client object (message 0x106C, no parameters) through the world
	// client; _pOwner and _pWorld point at CReferenceCounts. False for other owners or
	// worlds.
	bool NeedRefresh(CXR_Model* _pModel, void* _pOwner, void* _pWorld) override;
	TPtr<CXR_ModelInstance> Duplicate() const override;
	void CopyFrom(const CXR_ModelInstance& _Other) override;

	// The ring entry k steps back from the newest (k in 0..count - 1).
	const CMat4Dfp32& Entry(int _k) const { return m_lMatrices[(m_iNewest - _k + 2 * TRAIL_ENTRIES) % TRAIL_ENTRIES]; }
	int32 EntryLevel(int _k) const { return m_lLevels[(m_iNewest - _k + 2 * TRAIL_ENTRIES) % TRAIL_ENTRIES]; }
};

// The trail of the owner's last ten positions, fading with age.
class CXR_Model_Trail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_TextureID;
	CXR_BeamStrip m_lPoints[TRAIL_MAXPOINTS]; // the frame's strip
	int32 m_nPoints;

	CXR_Model_Trail();
	// Texture "B_TRAIL03", bound radius 512.
	void OnCreate(const char* _pParam) override;
	// The world box of the holder's trail taken into model space; zero without one.
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// The CClientData_Trail in the anim state's holder, or null.
	static CClientData_Trail* HolderTrail(const CXR_AnimStateRec* _pAnimState);

protected:
	// Builds the strip (Trail or MagicTrail); false when it has too few points.
	virtual bool BuildPoints(const CClientData_Trail& _Trail, fp32 _Time, const CMat4Dfp32& _WMat);
};

// The short climbing trail of the last five positions.
class CXR_Model_MagicTrail : public CXR_Model_Trail
{
	MRTC_DECLARE;

public:
	// Texture "BLIZZARD", bound radius 512.
	void OnCreate(const char* _pParam) override;

protected:
	bool BuildPoints(const CClientData_Trail& _Trail, fp32 _Time, const CMat4Dfp32& _WMat) override;
};

// A ribbon between two attach points of the owner's skeleton along the ring, each
// segment as bright as its entry's level.
class CXR_Model_DoubleTrail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_SurfaceID;
	int32 m_iAttachA, m_iAttachB;
	CXR_Ribbon m_lRows[TRAIL_MAXPOINTS]; // the frame's ribbon
	int32 m_nRows;
	int32 m_nSegments;

	CXR_Model_DoubleTrail();
	// "surface,attach a,attach b" (a missing field reads 0); without text attach
	// points 2 and 3 and no surface.
	void OnCreate(const char* _pParam) override;
	TPtr<CXR_ModelInstance> CreateModelInstance() override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;

	// The rail colour of a level: 1 0x60FFFFFF, 2 0xA0FFFFFF, 3 0xFFFFFFFF, else
	// transparent white.
	static uint32 LevelColor(int _Level);
};

// A bolt's streak of _Anim0 units behind the object along -x, a point every 32 units
// that lights up 0.04 s after the one before it.
class CXR_Model_BoltTrail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_SurfaceID;
	CXR_BeamStrip m_lPoints[TRAIL_MAXPOINTS];
	int32 m_nPoints;

	CXR_Model_BoltTrail();
	// Surface "BoltTrail04", fade 0.15 s, bound radius 512.
	void OnCreate(const char* _pParam) override;
	// (-(L + 1), -1, -1) to (1, 1, 1).
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
};

// A tracer: two points _Anim0 units apart along +x, brightest at 1/6 s.
class CXR_Model_TraceLight2 : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	int32 m_TextureID;
	CXR_BeamStrip m_lPoints[2];

	CXR_Model_TraceLight2();
	// Texture "B_TRACELIGHT01", fade 0.15 s, bound radius 512.
	void OnCreate(const char* _pParam) override;
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
};

#endif
