// The spell effects: procedural models drawn with the camera-facing band and streak
// builders, every value recomputed from the object's anim state each frame, so one
// model serves many objects.
// - CXR_Model_Blizzard: a funnel of snow spiralling down around the object (one band
//   of 80 points) with a cloud of 50 short falling streaks inside it, born and dying
//   in an endless cycle (CCritters).
// - CXR_Model_Rail: a beam along the object's x axis of three jittering, widening
//   bands, lit by a flickering light.
// - CXR_Model_FlameTounge, CXR_Model_IceTounge: a tongue of three flickering bands
//   that grows out along x and withdraws; they differ only in texture.
// - CXR_Model_Ball with CXR_Model_FireSphere and CXR_Model_LightningSphere: four
//   bundles of light rays from the object's origin, each bundle turning about its own
//   random axis, fewer rays with distance.
#ifndef WMODEL_SPELLS_H
#define WMODEL_SPELLS_H

#include "XRCustomModel.h"
#include "XRUtil.h"

// A ring of evenly spaced life cycles: at a time t, slot i (0 oldest) holds the
// critter of serial m_iNewest + i at life fraction 1 - i x spacing + m_Fraction.
class CCritters
{
public:
	int32 m_nCritters;
	fp32 m_Lifetime;
	fp32 m_Spacing;     // 1 / m_nCritters
	fp32 m_InvLifetime;
	int32 m_iNewest;
	fp32 m_Fraction;    // in [-spacing, 0)

	CCritters() : m_nCritters(10), m_Lifetime(1.0f), m_Spacing(0.1f), m_InvLifetime(1.0f), m_iNewest(0), m_Fraction(0.0f) {}
	// The ring at time _t; false (the ring unchanged) for a time whose critter count
	// has no int32 serial.
	bool Update(fp32 _t);
	// The life fraction of slot _i after Update.
	fp32 GetLife(int _i) const { return 1.0f - fp32(_i) * m_Spacing + m_Fraction; }
};

class CXR_Model_Blizzard : public CXR_Model_Custom, public CCritters
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMSTREAKS = 50,
		NUMFUNNELPOINTS = 80,
	};
	int32 m_FunnelTextureID;  // "BLIZZARD"
	int32 m_CritterTextureID; // "LIGHTNING2"

	// The last frame's records, kept for inspection.
	CXR_Beam m_lStreaks[NUMSTREAKS];
	CXR_BeamStrip m_lFunnel[NUMFUNNELPOINTS];

	CXR_Model_Blizzard();
	void OnCreate(const char* _pParam) override;
	// The streaks into their own buffer (added when filled), then the funnel into _pVB.
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
	// The 50 streaks; true when the buffer holds them.
	virtual bool RenderCritters(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat);
	// The world's light at the point modulated by _Tint, or _Tint without lights.
	CPixel32 GetLitColor(const CVec3Dfp32& _Pos, uint32 _Tint);
};

class CXR_Model_Rail : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		MAXPOINTS = 255,
	};
	int32 m_TextureID; // "B_TRAIL01"
	CXR_BeamStrip m_lPoints[MAXPOINTS]; // the last ribbon's points
	int32 m_nPoints;

	CXR_Model_Rail();
	void OnCreate(const char* _pParam) override;
	void OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
	// The three ribbons, each in a buffer of its own added when it was built.
	void RenderRail(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat);
};

// The tongue shared by the flame and the ice tongue.
class CXR_Model_Tounge : public CXR_Model_Custom
{
public:
	enum
	{
		MAXPOINTS = 255,
	};
	int32 m_TextureID;
	const char* m_pRenderScope; // the profiling scope of RenderVB, by class
	CXR_BeamStrip m_lPoints[MAXPOINTS];
	int32 m_nPoints;
	// The visible segments of the last frame: tail i0 to head i1 (exclusive).
	int32 m_iTail, m_iHead;

	CXR_Model_Tounge();
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
};

class CXR_Model_FlameTounge : public CXR_Model_Tounge
{
	MRTC_DECLARE;

public:
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_IceTounge : public CXR_Model_Tounge
{
	MRTC_DECLARE;

public:
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_Ball : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	enum
	{
		NUMBUNDLES = 4,
		MAXRAYS = 24, // per bundle
	};
	int32 m_TextureID; // 0 until a subclass chooses one
	CXR_Beam m_lRays[NUMBUNDLES * MAXRAYS]; // the last frame's rays
	int32 m_nRays;                          // per bundle

	CXR_Model_Ball();
	// The rays; false (nothing added) when there are none: the origin behind the eye,
	// on it, or more than 4096 units in front.
	bool RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat) override;
};

class CXR_Model_FireSphere : public CXR_Model_Ball
{
	MRTC_DECLARE;

public:
	void OnCreate(const char* _pParam) override;
};

class CXR_Model_LightningSphere : public CXR_Model_Ball
{
	MRTC_DECLARE;

public:
	void OnCreate(const char* _pParam) override;
};

#endif
