// DECLARATIONS keys: properties, operators, effects, state constants, state flags and
// named constants, read into the compiler's lists in reading order, with the
// declarations files they include.
#include "XRAnimGraphCompiler.h"
#include "XRAnimGraphCompiler_Keys.h"

#include "MRTC_Exception.h"

bool CXRAG_Compiler::IncludeDeclarationsFile(const CStr& _Name)
{
	return IncludeFile(INCLUDE_DECLARATIONS, _Name, &CXRAG_Compiler::ParseDeclarations);
}

bool CXRAG_Compiler::ParseDeclarations(const CRegistry* _pKey)
{
	// The file the key's value names comes first; its failure has been reported and the
	// children are read all the same.
	const CStr Value = XRAGC_KeyValue(_pKey);
	if (Value.Len())
		IncludeDeclarationsFile(Value);

	try
	{
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
		{
			const CRegistry* pChild = _pKey->GetChild(i);
			const CStr Name = XRAGC_KeyName(pChild);
			bool bOk = true;
			if (Name == "EXTERNAL")
				bOk = IncludeDeclarationsFile(XRAGC_KeyValue(pChild));
			else if (Name == "PROPERTIES")
				bOk = ParseProperties(pChild);
			else if (Name == "OPERATORS")
				bOk = ParseOperators(pChild);
			else if (Name == "EFFECTS")
				bOk = ParseEffectDeclarations(pChild);
			else if (Name == "STATECONSTANTS")
				bOk = ParseStateConstantDeclarations(pChild);
			else if (Name == "STATEFLAGS")
				bOk = ParseStateFlagDeclarations(pChild);
			else if (Name == "CONSTANTS")
				bOk = ParseConstants(pChild);
			else
				LogWarning(CStr("Unrecognized keyword '%s' (DECLARATIONS).", Name.Str()));
			if (!bOk)
				return false;
		}
	}
	catch (CCException&)
	{
		LogError("Declaration parsing failed.");
		return false;
	}
	return true;
}

namespace
{
// Declarations with ids, one list each: a new id is appended; an id declared before
// under another name is taken over by the new name, which moves to the end. The graph
// keeps ids in 8 bits with 255 for none, so an id outside 0-254 is refused rather than
// cut to another item's id.
template <class TEntry>
bool ParseIDDeclarations(
	CXRAG_Compiler* _pCompiler, TList_Vector<TEntry>& _lEntries, const CRegistry* _pKey, const char* _pWhat)
{
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		TEntry Entry;
		Entry.m_Name = XRAGC_KeyName(pChild).Str();
		Entry.m_ID = uint32(pChild->GetThisValuei());
		if (Entry.m_ID >= XRAG_ID_NONE)
		{
			_pCompiler->LogError(CStr("The id %d of %s '%s' is out of range (0-254).", int32(Entry.m_ID), _pWhat,
				Entry.m_Name.Str()));
			return false;
		}

		int iOld = -1;
		for (int j = 0; j < _lEntries.Len() && iOld < 0; j++)
			if (_lEntries[j].m_ID == Entry.m_ID)
				iOld = j;
		if (iOld < 0)
			_lEntries.Add(Entry);
		else if (_lEntries[iOld].m_Name != Entry.m_Name.Str())
		{
			_pCompiler->LogWarning(CStr("New %s '%s' replaces old %s '%s' (slot %d)", _pWhat, Entry.m_Name.Str(), _pWhat,
				_lEntries[iOld].m_Name.Str(), int(Entry.m_ID)));
			_lEntries.Del(iOld);
			_lEntries.Add(Entry);
		}
	}
	return true;
}
} // namespace

bool CXRAG_Compiler::ParseProperties(const CRegistry* _pKey)
{
	return ParseIDDeclarations(this, m_lProperties, _pKey, "property");
}

bool CXRAG_Compiler::ParseOperators(const CRegistry* _pKey)
{
	return ParseIDDeclarations(this, m_lOperators, _pKey, "operator");
}

bool CXRAG_Compiler::ParseEffectDeclarations(const CRegistry* _pKey)
{
	return ParseIDDeclarations(this, m_lEffects, _pKey, "effect");
}

bool CXRAG_Compiler::ParseStateConstantDeclarations(const CRegistry* _pKey)
{
	return ParseIDDeclarations(this, m_lStateConstants, _pKey, "state constant");
}

bool CXRAG_Compiler::ParseStateFlagDeclarations(const CRegistry* _pKey)
{
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		m_lStateFlags.Add(CXRAGC_StateFlag(XRAGC_KeyName(pChild).Str(), uint32(pChild->GetThisValuei())));
	}
	return true;
}

bool CXRAG_Compiler::ParseConstants(const CRegistry* _pKey)
{
	const CStr Location("DECLARATIONS . CONSTANTS");
	for (int i = 0; i < _pKey->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pKey->GetChild(i);
		CXRAG_TypedValue Value;
		if (!Evaluate(XRAGC_KeyValue(pChild), Value, nullptr, Location))
			return false;
		m_lConstants.Add(CXRAGC_Constant(XRAGC_KeyName(pChild).Str(), Value));
	}
	return true;
}
