// The path operations of the string interface: file name, extension, folder and device
// of a path, and the collapsing of ".." components. Both \ and / separate.
#include "MRTC_Str.h"
#include "MRTC_StrView.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"

// ---------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------
static inline bool MRTC_IsSeparator(uint32 _c)
{
	return _c == '/' || _c == '\\';
}

static int MRTC_FindLastSeparator(const CTextView& _View)
{
	for (int i = _View.m_Len - 1; i >= 0; i--)
		if (MRTC_IsSeparator(_View[i]))
			return i;
	return -1;
}

static int MRTC_FindLastChar(const CTextView& _View, uint32 _c)
{
	for (int i = _View.m_Len - 1; i >= 0; i--)
		if (_View[i] == _c)
			return i;
	return -1;
}

// Index of the last separator, or of the last ':' when there is none, or -1.
static int MRTC_FindNameStartMark(const CTextView& _View)
{
	int Mark = MRTC_FindLastSeparator(_View);
	return (Mark >= 0) ? Mark : MRTC_FindLastChar(_View, ':');
}

CStr CStrBase::GetFilenameExtension() const
{
	CTextView View(*this);
	int Dot = MRTC_FindLastChar(View, '.');
	if (Dot < 0)
		return CStr();
	return MRTC_MakeStr(View, Dot + 1, View.m_Len - Dot - 1);
}

CStr CStrBase::GetFilename() const
{
	CTextView View(*this);
	int Mark = MRTC_FindNameStartMark(View);
	return MRTC_MakeStr(View, Mark + 1, View.m_Len - Mark - 1);
}

CStr CStrBase::GetFilenameNoExt() const
{
	CTextView View(*this);
	int Mark = MRTC_FindNameStartMark(View);
	int Dot = MRTC_FindLastChar(View, '.');
	// A "." in a folder name is no extension of the file: "dir.d\file" gives "file".
	if (Dot < 0 || Dot < Mark)
		return MRTC_MakeStr(View, Mark + 1, View.m_Len - Mark - 1);
	return MRTC_MakeStr(View, Mark + 1, Dot - Mark - 1);
}

CStr CStrBase::GetPath() const
{
	CTextView View(*this);
	int Sep = MRTC_FindLastSeparator(View);
	return MRTC_MakeStr(View, 0, Sep + 1);
}

CStr CStrBase::GetDevice() const
{
	CTextView View(*this);
	int Colon = MRTC_FindLastChar(View, ':');
	if (Colon >= 0)
		return MRTC_MakeStr(View, 0, (Colon + 2 > View.m_Len) ? View.m_Len : Colon + 2);
	if (View.m_Len >= 2 && View[0] == '\\' && View[1] == '\\')
	{
		for (int i = 2; i < View.m_Len; i++)
			if (View[i] == '\\')
				return MRTC_MakeStr(View, 0, i + 1);
		CStr Result = MRTC_MakeStr(View, 0, View.m_Len);
		Result += "\\";
		return Result;
	}
	return CStr();
}

// One pass of CollapsePath over the components that follow _Sep.
static CStr MRTC_CollapsePass(const CStr& _Path, uint32 _Sep)
{
	CTextView View(_Path);
	int First = -1;
	for (int i = 0; i < View.m_Len; i++)
		if (View[i] == _Sep)
		{
			First = i;
			break;
		}
	if (First < 0)
		return _Path;

	// Walk the components from the last one backwards, marking those that stay.
	const int MaxOnStack = 256;
	int nComponents = 1;
	for (int i = First + 1; i < View.m_Len; i++)
		if (View[i] == _Sep)
			nComponents++;
	bool KeepLocal[MaxOnStack];
	bool* pKeep = KeepLocal;
	if (nComponents > MaxOnStack)
	{
		pKeep = static_cast<bool*>(MRTC_GetMemoryManager()->Alloc(umint(nComponents)));
		if (!pKeep)
			throw CCExceptionMemory(&_Path, "CollapsePath", MRTC_LOCATION);
	}
	int nUp = 0;
	int End = View.m_Len;
	int iComponent = nComponents - 1;
	for (int Start = View.m_Len - 1; Start >= First; Start--)
	{
		if (View[Start] != _Sep)
			continue;
		// The component runs from Start + 1 to End.
		bool bDotDot = (End - Start - 1 == 2) && View[Start + 1] == '.' && View[Start + 2] == '.';
		if (bDotDot)
		{
			nUp++;
			pKeep[iComponent] = false;
		}
		else if (nUp > 0)
		{
			nUp--;
			pKeep[iComponent] = false;
		}
		else
			pKeep[iComponent] = true;
		iComponent--;
		End = Start;
	}

	CStr Result;
	try
	{
		Result = MRTC_MakeStr(View, 0, First);
		iComponent = 0;
		int Start = First;
		while (Start < View.m_Len)
		{
			int Next = Start + 1;
			while (Next < View.m_Len && View[Next] != _Sep)
				Next++;
			if (pKeep[iComponent])
				Result += MRTC_MakeStr(View, Start, Next - Start);
			iComponent++;
			Start = Next;
		}
	}
	catch (...)
	{
		if (pKeep != KeepLocal)
			MRTC_GetMemoryManager()->Free(pKeep);
		throw;
	}
	if (pKeep != KeepLocal)
		MRTC_GetMemoryManager()->Free(pKeep);
	return Result;
}

CStr CStrBase::CollapsePath() const
{
	CStr Path(*this);
	Path = MRTC_CollapsePass(Path, '\\');
	return MRTC_CollapsePass(Path, '/');
}
