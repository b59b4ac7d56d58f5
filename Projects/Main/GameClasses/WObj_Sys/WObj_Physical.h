// CWObject_Physical: a model object with bulk. It adds three physical properties read
// from entity keys (medium resistance, density, mass) and a fixed integer, keeps them
// in its save record, and offers the body's reference points to derived classes. It
// has no behaviour of its own per tick. Base of the role-playing world object and so
// of the characters.
#ifndef WOBJ_PHYSICAL_H
#define WOBJ_PHYSICAL_H

#include "WObjects/WObj_System.h"

class CWObject_Physical : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		SAVE_RECORD_SIZE = 16, // what the object adds to the base save record
	};

	int32 m_PhysFixed;          // 3 from construction on; only travels through save and load
	fp32 m_PhysMediumResistance; // "PHYS_MEDIUMRESIST", 1.0
	fp32 m_PhysDensity;          // "PHYS_DENSITY", 1.0
	fp32 m_PhysMass;             // "PHYS_MASS", 1.0

	CWObject_Physical();

	// CWObject's record, then the fixed integer and the three floats (16 bytes, little
	// endian). A stream that ends inside the 16 bytes throws "Invalid physical object
	// record" naming the object, and the object keeps its values.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	// The three keys above (whole names, case-sensitive; the value as a double, 0 for
	// text that is no number); every other key to the model.
	void OnEvalKey(const CRegistry* _pKey) override;
	// Nothing per tick.
	void OnRefresh() override;

	// The body's reference points in world space, at most _Capacity of them into
	// _pPoints: the physical object has one, its position. Answers the count written
	// (0 when _pPoints is null or _Capacity below 1).
	virtual int Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity);
	// An offset of the body for derived classes; the physical object answers zero and
	// ignores both arguments.
	virtual CVec3Dfp32 Phys_GetPointOffset(int _Param0, int _Param1);

	// The model's client refresh.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

#endif
