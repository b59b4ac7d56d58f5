// The localizer: key lookup in the system's string tables and the substitution passes.
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

namespace
{
const wchar c_Marker = wchar(LOCALIZE_MARKER);

// The "STRINGTABLES" directory of the system object's registry, or null.
const CRegistry* FindStringTables()
{
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ILocalizeRegistryOwner* pOwner = dynamic_cast<ILocalizeRegistryOwner*>(spSystem.Get());
	if (!pOwner)
		return nullptr;
	const CRegistry* pRoot = pOwner->Localize_GetRegistryRoot();
	if (!pRoot)
		return nullptr;
	return pRoot->FindChild("STRINGTABLES");
}

// The key's node in the last table that holds it, or null.
const CRegistry* FindKeyNode(const char* _pKey)
{
	const CRegistry* pTables = FindStringTables();
	if (!pTables || !_pKey)
		return nullptr;
	for (int i = pTables->GetNumChildren() - 1; i >= 0; i--)
	{
		const CRegistry* pKey = pTables->GetChild(i)->FindChild(_pKey);
		if (pKey)
			return pKey;
	}
	return nullptr;
}

int WStrLen(const wchar* _p)
{
	int n = 0;
	while (_p[n])
		n++;
	return n;
}

bool HasKeyW(const wchar* _p, int _Len)
{
	for (int i = 0; i + 1 < _Len; i++)
		if (_p[i] == c_Marker && _p[i + 1] == 'L')
			return true;
	return false;
}

bool SameText(const wchar* _pA, const wchar* _pB)
{
	int i = 0;
	for (; _pA[i] && _pA[i] == _pB[i]; i++)
	{
	}
	return _pA[i] == _pB[i];
}

// Copies at most _Length - 1 characters and terminates.
void CopyCut(const wchar* _pSrc, wchar* _pDest, int _Length)
{
	int i = 0;
	for (; i < _Length - 1 && _pSrc[i]; i++)
		_pDest[i] = _pSrc[i];
	_pDest[i] = 0;
}

// Appends one character when there is room for it and the terminator.
inline void Put(wchar* _pDest, int& _Pos, int _Length, wchar _c)
{
	if (_Pos < _Length - 1)
		_pDest[_Pos++] = _c;
}

void PutStr(wchar* _pDest, int& _Pos, int _Length, const CStr& _Str)
{
	int n = _Str.Len();
	if (!n)
		return;
	if (const wchar* pW = _Str.StrDataW())
		for (int i = 0; i < n; i++)
			Put(_pDest, _Pos, _Length, pW[i]);
	else
	{
		const char* p = _Str.Str();
		for (int i = 0; i < n; i++)
			Put(_pDest, _Pos, _Length, wchar(uint8(p[i])));
	}
}

// The character _i of a string of either width (0 past its end).
inline wchar CharAt(const CStr& _Str, int _i, int _Len)
{
	if (_i >= _Len)
		return 0;
	if (const wchar* pW = _Str.StrDataW())
		return pW[_i];
	return wchar(uint8(_Str.Str()[_i]));
}

// Widens at most LOCALIZE_BUFFERLEN - 1 characters of 8-bit text into _pDest.
void Widen(const char* _pSrc, wchar* _pDest)
{
	int i = 0;
	if (_pSrc)
		for (; i < LOCALIZE_BUFFERLEN - 1 && _pSrc[i]; i++)
			_pDest[i] = wchar(uint8(_pSrc[i]));
	_pDest[i] = 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
CStr Localize_FindKeyValue(const char* _pKey)
{
	const CRegistry* pKey = FindKeyNode(_pKey);
	if (pKey)
		return pKey->GetThisValue();
	return CStr(_pKey);
}

bool Localize_KeyExists(const char* _pKey)
{
	return FindKeyNode(_pKey) != nullptr;
}

bool Localize_HasKey(const char* _pStr)
{
	if (!_pStr)
		return false;
	for (int i = 0; _pStr[i]; i++)
		if (uint8(_pStr[i]) == LOCALIZE_MARKER && _pStr[i + 1] == 'L')
			return true;
	return false;
}

bool Localize_HasKey(const wchar* _pStr)
{
	return _pStr && HasKeyW(_pStr, WStrLen(_pStr));
}

bool Localize_HasKey(CStr _Str)
{
	if (const wchar* pW = _Str.StrDataW())
		return Localize_HasKey(pW);
	return Localize_HasKey(_Str.StrData());
}

int Localize_GetKey(const wchar* _pSrc, char* _pKey)
{
	int n = 0;
	while (_pSrc[n] && _pSrc[n] != c_Marker && _pSrc[n] != ' ')
	{
		if (n >= LOCALIZE_MAXKEYLEN)
		{
			// The message shows the text from the key on, made 8-bit.
			CStr Text;
			Text.Capture(_pSrc);
			ThrowError_static("Localize_GetKey", (CStr("Too long localization key name (") + Text.Ansi() + ")").Str());
		}
		_pKey[n] = (_pSrc[n] > 255) ? '?' : char(_pSrc[n]);
		n++;
	}
	_pKey[n] = 0;
	return n;
}

int Localize_GetParams(const wchar* _pSrc, CStr* _plParams, int* _pnParams)
{
	int Pos = 0;
	int nParams = 0;
	while (_pSrc[Pos] == c_Marker && _pSrc[Pos + 1] == 'p' && _pSrc[Pos + 2])
	{
		if (_pSrc[Pos + 2] == 'q')
		{
			Pos += 3;
			break;
		}
		Pos += 3;
		int Start = Pos;
		while (_pSrc[Pos] && _pSrc[Pos] != c_Marker)
			Pos++;
		// Parameters beyond the sixteenth are read past and not kept.
		if (nParams < LOCALIZE_MAXPARAMS)
			_plParams[nParams++].Capture(_pSrc + Start, Pos - Start);
	}
	*_pnParams = nParams;
	return Pos;
}

// ---------------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------------
int Localize_SubstituteKeys(const wchar* _pSrc, wchar* _pDest, int _Length)
{
	int Out = 0;
	int i = 0;
	while (_pSrc[i] && Out < _Length - 1)
	{
		wchar c = _pSrc[i];
		if (c != c_Marker || !_pSrc[i + 1])
		{
			_pDest[Out++] = c;
			i++;
			continue;
		}
		wchar Code = _pSrc[i + 1];
		if (Code == 'L')
		{
			char Key[LOCALIZE_MAXKEYLEN + 1];
			i += 2;
			i += Localize_GetKey(_pSrc + i, Key);
			CStr Value = Localize_FindKeyValue(Key);
			CStr lParams[LOCALIZE_MAXPARAMS];
			int nParams = 0;
			i += Localize_GetParams(_pSrc + i, lParams, &nParams);

			int Len = Value.Len();
			for (int j = 0; j < Len; j++)
			{
				wchar v = CharAt(Value, j, Len);
				wchar Next = CharAt(Value, j + 1, Len);
				wchar Digit = CharAt(Value, j + 2, Len);
				if (v == c_Marker && Next == 'p' && Digit >= '0' && Digit <= '9')
				{
					int iParam = Digit - '0';
					if (iParam < nParams)
						PutStr(_pDest, Out, _Length, lParams[iParam]);
					j += 2;
				}
				else
					Put(_pDest, Out, _Length, v);
			}
		}
		else if (Code == 'p' || Code == 'P')
			i += 2;
		else
		{
			Put(_pDest, Out, _Length, c);
			Put(_pDest, Out, _Length, Code);
			i += 2;
		}
	}
	_pDest[Out] = 0;
	return Out;
}

void Localize_Str(const wchar* _pSource, wchar* _pDest, int _Length)
{
	if (!_pDest || _Length <= 0)
		return;
	if (!_pSource)
	{
		_pDest[0] = 0;
		return;
	}
	if (!Localize_HasKey(_pSource))
	{
		CopyCut(_pSource, _pDest, _Length);
		return;
	}

	// Passes alternate between two working buffers; the result is copied out at the end.
	int Length = (_Length < LOCALIZE_BUFFERLEN) ? _Length : LOCALIZE_BUFFERLEN;
	wchar lBuffers[2][LOCALIZE_BUFFERLEN];
	int iCur = 0;
	int Len = Localize_SubstituteKeys(_pSource, lBuffers[iCur], Length);
	// A string that refers back to itself keeps a reference forever: stop when a pass
	// changes nothing, and bound the passes for cycles that alternate between texts.
	for (int Pass = 1; Pass < LOCALIZE_MAXPASSES && HasKeyW(lBuffers[iCur], Len); Pass++)
	{
		int iNext = iCur ^ 1;
		Len = Localize_SubstituteKeys(lBuffers[iCur], lBuffers[iNext], Length);
		bool bSame = SameText(lBuffers[iCur], lBuffers[iNext]);
		iCur = iNext;
		if (bSame)
			break;
	}
	CopyCut(lBuffers[iCur], _pDest, _Length);
}

void Localize_Str(const char* _pSource, wchar* _pDest, int _Length)
{
	if (!_pDest || _Length <= 0)
		return;
	wchar Wide[LOCALIZE_BUFFERLEN];
	Widen(_pSource, Wide);
	Localize_Str(Wide, _pDest, _Length);
}

void Localize_Str(CStr _Source, wchar* _pDest, int _Length)
{
	if (const wchar* pW = _Source.StrDataW())
		Localize_Str(pW, _pDest, _Length);
	else
		Localize_Str(_Source.Str(), _pDest, _Length);
}

CStr Localize_Str(CStr _Source)
{
	wchar Buffer[LOCALIZE_BUFFERLEN];
	Localize_Str(_Source, Buffer, LOCALIZE_BUFFERLEN);
	CStr Result;
	if (Buffer[0])
		Result.Capture(Buffer);
	else
		Result = CStr();
	return Result;
}
