// An area of a level marked for the AI: a brush volume (a BSP model of the map) that
// other objects ask, by message, whether a point, a box or an object lies inside. The
// area's extent is the object's physics box. No client side and no per-tick work.
#ifndef WOBJ_AREAINFO_H
#define WOBJ_AREAINFO_H

#include "WClass.h"

// Messages the area answers with 1. The results go out through m_pParam0 (and the
// second value of 0x6504 through m_pParam1), addresses only code can set; a message
// without them writes nothing.
enum
{
	OBJMSG_AREAINFO_GETNEARESTPOSITION = 0x6500, // m_pParam0: CVec3Dfp32*; m_Param1; vectors 0, 1
	OBJMSG_AREAINFO_ISPOSITIONINSIDE = 0x6501,   // m_pParam0: uint8*; vector 0 the point
	OBJMSG_AREAINFO_ISBOXINSIDE = 0x6502,        // m_pParam0: uint8*; vectors 0, 1 min and max
	OBJMSG_AREAINFO_ISOBJECTINSIDE = 0x6503,     // m_pParam0: uint8*; m_Param1 the object index
	OBJMSG_AREAINFO_DEBUGRENDER = 0x6504,        // m_pParam0: const uint32* colour; m_pParam1: const fp32* duration
};

class CWObject_AreaInfo : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_iBSPModel = 0; // map resource index of the area's model, 0 for none

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	// The area offers no nearest point: the largest float in each component.
	virtual CVec3Dfp32 GetNearestPosition(int _Param, const CVec3Dfp32& _Pos0, const CVec3Dfp32& _Pos1);
	// Overlap of the area's physics box with the box: the box maximum strictly above the
	// area's minimum and the box minimum not above the area's maximum, on every axis.
	virtual bool IsBoxInside(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);
	// False for no object.
	virtual bool IsObjectInside(CWObject_CoreData* _pObj);
	virtual bool IsPositionInside(const CVec3Dfp32& _Pos);
};

#endif
