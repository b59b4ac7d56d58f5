/*
 * Reads and writes an entity's placement as text keys of its registry node and flattens a tree of
 * entities into a list. Reading accepts three angle keys while writing leaves only ROTATION, so
 * both expansion and moving go through the same read, multiply, write cycle.
 */
#include "WEntityKeys.h"

namespace
{
bool HasKey(const CRegistry* _pNode, const char* _pName) { return _pNode->FindChild(_pName) != nullptr; }

CVec3Dfp32 VectorKey(const CRegistry* _pNode, const char* _pName)
{
	// The key must exist: callers test with HasKey first.
	CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
	v.ParseString(_pNode->FindChild(_pName)->GetThisValue());
	return v;
}
} // namespace

CMat4Dfp32 Entity_GetPosition(const CRegistry* _pEntity)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	// ANGLE wins over ANGLES, and ANGLES over ROTATION. Degrees become turns: 90 gives 0.25.
	if (const CRegistry* pAngle = _pEntity->FindChild("ANGLE"))
		Mat.SetZRotation(pAngle->GetThisValuef() / 360.0f);
	else if (HasKey(_pEntity, "ANGLES") || HasKey(_pEntity, "ROTATION"))
	{
		const CVec3Dfp32 Angles = VectorKey(_pEntity, HasKey(_pEntity, "ANGLES") ? "ANGLES" : "ROTATION") * (1.0f / 360.0f);
		Mat.M_x_RotX(Angles[0]);
		Mat.M_x_RotY(Angles[1]);
		Mat.M_x_RotZ(Angles[2]);
	}
	if (HasKey(_pEntity, "ORIGIN"))
		Mat.SetRow(3, VectorKey(_pEntity, "ORIGIN"));
	return Mat;
}

void Entity_SetPosition(CRegistry* _pEntity, const CMat4Dfp32& _Mat)
{
	// A leftover ANGLE or ANGLES would take precedence over the ROTATION written below.
	_pEntity->DeleteKey("ANGLE");
	_pEntity->DeleteKey("ANGLES");
	_pEntity->AddKey("ORIGIN", _Mat.GetRow(3).GetFilteredString(0));
	CVec3Dfp32 Angles;
	Angles.CreateAnglesFromMatrix(0, _Mat);
	_pEntity->AddKey("ROTATION", (Angles * 360.0f).GetFilteredString(0));
}

void Entity_Transform_r(CRegistry* _pEntity, const CMat4Dfp32& _Mat)
{
	CMat4Dfp32 Moved;
	Entity_GetPosition(_pEntity).Multiply(_Mat, Moved);
	Entity_SetPosition(_pEntity, Moved);
	for (int i = 0; i < _pEntity->GetNumChildren(); i++)
	{
		CRegistry* pChild = _pEntity->GetChild(i);
		// Children get the same matrix as the parent, so their keys count here as sharing its
		// frame, unlike in Entity_EvalTemplate_r.
		if (HasKey(pChild, "CLASSNAME"))
			Entity_Transform_r(pChild, _Mat);
	}
}

void Entity_EvalTemplate_r(const CRegistry* _pTemplates, const CRegistry* _pEntity, TList_Vector<spCRegistry>& _lspOut)
{
	spCRegistry spWork = _pTemplates ? _pTemplates->EvalTemplate_r(_pEntity) : _pEntity->Duplicate();
	const CMat4Dfp32 Pos = Entity_GetPosition(spWork);

	// Sub-entities, placed in the parent's frame and expanded, in child order.
	for (int i = 0; i < spWork->GetNumChildren(); i++)
	{
		const CRegistry* pChild = spWork->GetChild(i);
		if (!HasKey(pChild, "CLASSNAME"))
			continue;
		spCRegistry spSub = pChild->Duplicate();
		CMat4Dfp32 Placed;
		// Placements accumulate down the recursion: unrotated origins 10, 5 and 1 put the
		// grandchild at 16.
		Entity_GetPosition(spSub).Multiply(Pos, Placed);
		Entity_SetPosition(spSub, Placed);
		Entity_EvalTemplate_r(_pTemplates, spSub, _lspOut);
	}

	// "OBJECT" children also stand as they are, taken out of the parent.
	for (int i = spWork->GetNumChildren() - 1; i >= 0; i--)
	{
		CRegistry* pChild = spWork->GetChild(i);
		const CStr Name = pChild->GetThisName();
		if (Name.Len() >= 6 && Name.Left(6) == "OBJECT" && HasKey(pChild, "CLASSNAME"))
		{
			_lspOut.Add(pChild->Duplicate());
			// Counting down keeps the indices still to be visited valid after a deletion.
			spWork->DeleteKey(i);
		}
	}
	// The entity follows all its descendants in the list.
	_lspOut.Add(spWork);
}
