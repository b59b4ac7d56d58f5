// CAI_Core_Flyer: the AI core of a flying creature (template value FLYER). It keeps
// the core's machinery but steers in three dimensions instead of walking paths: a
// destination inside the cone it can turn through in one tick is flown at directly;
// one outside makes it turn towards the destination's side for up to 100 ticks and
// then circle until the destination comes into the cone.
//
// The steering ends in FlyTowards, which hands the point ahead of the aim position
// to OnStub27 (empty) and asks the look device to turn the character towards the
// point and the move device for a forward move at the flying speed, so that a flyer
// moves through the same control frame as every AI.
//
// Made by CAI_Core::GetAIFromString as a copy of the plain core, then bound with
// Init. Main thread only.
#ifndef AI_CORE_FLYER_H
#define AI_CORE_FLYER_H

#include "AICore.h"

class CAI_Core_Flyer : public CAI_Core
{
	MRTC_DECLARE;

public:
	enum
	{
		// Ticks spent turning before the flyer circles.
		MAX_TURN_TICKS = 100,
		// Every this many AI ticks the circling side is chosen anew.
		CIRCLE_RECHOICE_TICKS = 100,
	};
	// The default maximum turn: pi / 16 radians a tick.
	static constexpr fp32 DEFAULT_MAXTURN = 0.19634954f;
	// AI_MAXTURN is in degrees a second: pi / 180 / 20 radians a tick per degree.
	static constexpr fp32 MAXTURN_PER_DEGREE = 0.0008726646f;

	fp32 m_fMaxTurn;     // radians a tick; -1 until set
	int32 m_iTurnCount;  // ticks spent turning towards the current destination
	fp32 m_fLastSpeed;   // the speed of the previous move
	CVec3Dfp32 m_CircleSide; // the remembered side of the circle; FLT_MAX: none

	// A copy of _pSource (the default core when null) with no maximum turn set.
	explicit CAI_Core_Flyer(const CAI_Core* _pSource);

	int GetType() override { return TYPE_FLYER; }
	// Flight steering towards _Dest (no position: the stored destination); false for
	// an invalid core, a taken move device or no destination at all.
	bool OnMove(const CVec3Dfp32& _Dest, fp32 _Speed = -1.0f, bool _bAllowPartial = true) override;
	// The script handler's action, else the behaviour's while active, else idle.
	void OnTakeAction() override;
	// The base's Init; then the maximum turn defaults to pi / 16 and the flight state
	// is reset.
	void Init(CWObject* _pCharacter, CWorld_Server* _pServer) override;
	// AI_MAXTURN (degrees a second; a value that is no finite number is ignored with a
	// warning); other keys go to the base.
	bool OnEvalKey(const CRegistry* _pKey) override;

	// ---- Added virtual operations ----
	virtual void ResetFlightPath();
	// Steers at _Pos: speed -1 is the forward speed, and never more than it. Answers
	// the look device's look target.
	virtual const CVec3Dfp32* FlyTowards(const CVec3Dfp32& _Pos, fp32 _Speed);

	// Whether _Pos lies inside the cone the flyer can turn through this tick (its own
	// position always does). The cosine of the maximum turn comes from the engine's
	// sine table.
	bool CanTurnTo(const CVec3Dfp32& _Pos);
	// The cosine CanTurnTo compares with: the sine table read a quarter turn on,
	// interpolated between entries.
	static fp32 TableCos(fp32 _Radians);
	// The core when it is a flyer (kind 4), else null.
	static CAI_Core_Flyer* AsFlyer(CAI_Core* _pCore);

private:
	// The movement since the previous tick, zero without a character.
	CVec3Dfp32 GetVelocity();
};

#endif
