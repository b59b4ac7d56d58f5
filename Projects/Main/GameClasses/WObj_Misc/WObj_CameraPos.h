// The camera position: a key-framed mover (the engine path) that publishes one camera
// point for the game camera and the objects it is linked with (interpolation and
// fade-snap partners, spline objects and the positions for which those splines are not
// used), all filled from its entity keys and resolved at spawn. Server side; its
// client handlers are the engine path's.
#ifndef WOBJ_CAMERAPOS_H
#define WOBJ_CAMERAPOS_H

#include "Quorvel_Camera.h"
#include "WObjects/WObj_Hook.h"

#include "MDA_Vector.h"

enum
{
	OBJMSG_CHAR_ADDCAMERAPOINT = 0x104C, // data: a CQuorvel_CameraPoint for the character's camera
};

class CWObject_CameraPos : public CWObject_Engine_Path, public CQuorvel_CameraPosInterface
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		COUNTDOWN_START = 10,
	};
	CQuorvel_CameraPoint m_Point;
	TList_Vector<CStr> m_lSplineNames, m_lSplineExclusionNames, m_lInterpolationNames, m_lFadeSnapNames;
	TList_Vector<int32> m_liSplines, m_liSplineExclusions, m_liInterpolation, m_liFadeSnap;
	CStr m_RailName;
	CStr m_FocusName;

	const CQuorvel_CameraPoint& CameraPos_GetPoint() override { return m_Point; }
	const TList_Vector<int32>& CameraPos_GetInterpolation() override { return m_liInterpolation; }
	const TList_Vector<int32>& CameraPos_GetFadeSnap() override { return m_liFadeSnap; }
	const TList_Vector<int32>& CameraPos_GetSplines() override { return m_liSplines; }
	const TList_Vector<int32>& CameraPos_GetSplineExclusions() override { return m_liSplineExclusions; }

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// Splits _Text at each comma, semicolon or space; two separators in a row give an
	// empty token.
	static void SplitTokens(const CStr& _Text, TList_Vector<CStr>& _lTokens);

private:
	// Every object each name selects, in order, appended to _liObjects; the names emptied.
	void ResolveNames(TList_Vector<CStr>& _lNames, TList_Vector<int32>& _liObjects);
	int32 ResolveSingle(const CStr& _Name);
};

#endif
