// The registry's key/value lines ("NAME=value", one level of keys) and its binary node
// records (a whole tree, depth-first, little-endian), in a plain file or as the entry
// "REGISTRY" of a data file.
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

namespace
{
// A binary record holds flag word, type, name length, a value of at least 4 bytes and
// the child count: no record is smaller than this.
const int c_MinRecordSize = 2 + 2 + 4 + 4 + 2;

bool IsRAMName(const CStr& _Name)
{
	CStr Name = _Name.Ansi();
	return Name.Len() >= 4 && MRTC_StrCompareNoCase(Name.Left(4).Str(), "RAM:") == 0;
}

// Opens _Name for writing; a failed allocation raises "Out of memory" under "Save".
TPtr<CCFile> CreateWriteFile(const CStr& _Name)
{
	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowError_static("Save", "Out of memory");
	// 8-bit lines; an existing file is truncated first.
	spFile->Open(_Name, FILEMODE_WRITE | FILEMODE_TRUNCATE);
	return spFile;
}

// Writes a whole file through a temporary file beside it that is renamed over the
// target at the end, so a write that fails half-way keeps the old file. Names on the
// RAM volume are written in place.
template <class TWriter>
void WriteWholeFile(const CStr& _Name, TWriter _Writer)
{
	if (IsRAMName(_Name))
	{
		TPtr<CCFile> spFile = CreateWriteFile(_Name);
		_Writer(spFile.Get());
		spFile->Close();
		return;
	}
	CStr TempName = _Name + ".tmp";
	try
	{
		TPtr<CCFile> spFile = CreateWriteFile(TempName);
		_Writer(spFile.Get());
		spFile->Close();
	}
	catch (...)
	{
		CDiskUtil::DelFile(TempName);
		throw;
	}
	if (!CDiskUtil::RenameFile(TempName, _Name))
	{
		CDiskUtil::DelFile(TempName);
		ThrowError_static("Save", (CStr("Could not replace ") + _Name.Ansi() + " with the file just written.").Str());
	}
}

// Binary writer of one record and its subtree. _Depth counts the levels above.
void WriteRecord(const CRegistry* _pReg, CCFile* _pFile, int _Depth)
{
	if (_Depth > REGISTRY_MAXDEPTH)
		ThrowError_static("Write", (CStr("Registry is nested deeper than %d levels; it cannot be read back.", int(REGISTRY_MAXDEPTH))).Str());

	const CRegistry_Dynamic* pDyn = dynamic_cast<const CRegistry_Dynamic*>(_pReg);
	int16 FlagWord = int16(pDyn ? pDyn->GetFlagWord() : uint16(uint8(_pReg->GetThisUserFlags())) << 8);
	int16 Type = int16(_pReg->GetType());
	_pFile->WriteLE(FlagWord);
	_pFile->WriteLE(Type);
	_pReg->GetThisName().Write(_pFile);
	switch (Type)
	{
	case REGISTRY_TYPE_STR:
	case REGISTRY_TYPE_STRW:
		_pReg->GetThisValue().Write(_pFile);
		break;
	case REGISTRY_TYPE_INT32:
		_pFile->WriteLE(int32(_pReg->GetThisValuei()));
		break;
	case REGISTRY_TYPE_FP32:
		_pFile->WriteLE(fp32(_pReg->GetThisValuef()));
		break;
	default:
		ThrowError_static("Write", (CStr("Unknown data-type. %d", int(Type))).Str());
	}

	// The count is 16 bits wide and read back as signed: more children cannot be stored.
	int nChildren = _pReg->GetNumChildren();
	if (nChildren > 32767)
		ThrowError_static("Write", (CStr("Too many children to store (%d, at most 32767), Key %s", nChildren, _pReg->GetThisName().Ansi().Str())).Str());
	_pFile->WriteLE(int16(nChildren));
	for (int i = 0; i < nChildren; i++)
		WriteRecord(_pReg->GetChild(i), _pFile, _Depth + 1);
}
} // namespace

namespace
{
// Binary reader of one record and its subtree into _pReg. _Depth counts the levels
// above; a forged file can neither nest without end nor ask for more children than the
// bytes left could hold.
void ReadRecord(CRegistry_Dynamic* _pReg, CCFile* _pFile, int _Depth)
{
	if (_Depth > REGISTRY_MAXDEPTH)
		ThrowError_static("Read", (CStr("Registry is nested deeper than %d levels.", int(REGISTRY_MAXDEPTH))).Str());

	int16 FlagWord = 0;
	int16 Type = 0;
	CStr Name;
	_pFile->ReadLE(FlagWord);
	_pFile->ReadLE(Type);
	Name.Read(_pFile);

	switch (Type)
	{
	case REGISTRY_TYPE_STR:
	case REGISTRY_TYPE_STRW:
	{
		CStr Value;
		Value.Read(_pFile);
		_pReg->SetThisKey(Value);
		break;
	}
	case REGISTRY_TYPE_INT32:
	{
		int32 Value = 0;
		_pFile->ReadLE(Value);
		_pReg->SetThisKeyi(Value);
		break;
	}
	case REGISTRY_TYPE_FP32:
	{
		fp32 Value = 0;
		_pFile->ReadLE(Value);
		_pReg->SetThisKeyf(Value);
		break;
	}
	default:
		ThrowError_static("Read", (CStr("Unknown data-type. %d, Key %s", int(Type), Name.Ansi().Str())).Str());
	}
	// Names are 8-bit text; a 16-bit name keeps the characters that fit.
	_pReg->RenameThisKey(Name.Ansi().Str());
	_pReg->SetFlagWord(uint16(FlagWord) & ~uint16(CRegistry_Dynamic::REGFLAGS_VALUETEXTVALID));

	int16 nChildren = 0;
	_pFile->ReadLE(nChildren);
	if (nChildren < 0)
		ThrowError_static("Read", (CStr("Negative child count. %d, Key %s", int(nChildren), Name.Ansi().Str())).Str());
	if (int64(nChildren) * c_MinRecordSize > _pFile->RemainingBytes())
		ThrowError_static("Read", (CStr("Child count larger than the data left. %d, Key %s", int(nChildren), Name.Ansi().Str())).Str());

	_pReg->SetNumChildren(nChildren);
	for (int i = 0; i < nChildren; i++)
	{
		CRegistry* pChild = _pReg->GetChild(i);
		CRegistry_Dynamic* pDynChild = dynamic_cast<CRegistry_Dynamic*>(pChild);
		if (pDynChild)
			ReadRecord(pDynChild, _pFile, _Depth + 1);
		else
			pChild->Read(_pFile);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// Key/value lines: the writer, shared by every registry form
// ---------------------------------------------------------------------------------
void CRegistry::WriteSimple(CCFile* _pFile) const
{
	int nChildren = GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = GetChild(i);
		CStr Line = pChild->GetThisName() + "=";
		Line = Line + pChild->GetThisValue();
		_pFile->Writeln(Line);
	}
}

void CRegistry::WriteSimple(const CStr& _FileName) const
{
	WriteWholeFile(_FileName, [this](CCFile* _pFile) { WriteSimple(_pFile); });
}

void CRegistry::WriteRegistryDir(CStr _Dir, CStr _FileName) const
{
	const CRegistry* pDir = GetDir(_Dir.Ansi().Str());
	if (pDir)
		pDir->WriteSimple(_FileName);
}

void CRegistry::WriteRegistryDir(CStr _Dir, CCFile* _pFile) const
{
	const CRegistry* pDir = GetDir(_Dir.Ansi().Str());
	if (pDir)
		pDir->WriteSimple(_pFile);
}

// ---------------------------------------------------------------------------------
// Key/value lines: the readers
// ---------------------------------------------------------------------------------
void CRegistry_Dynamic::ReadSimple(CCFile* _pFile)
{
	while (!_pFile->EndOfFile())
	{
		CStr Line = _pFile->Readln();
		if (Line.IsUnicode() && Line.FitsAnsi())
			Line = Line.Ansi();

		int iEq = -1;
		int Len = Line.Len();
		for (int i = 0; i < Len; i++)
			if (Line.GetChar(i) == '=' && (!Line.IsUnicode() || Line.StrW()[i] == '='))
			{
				iEq = i;
				break;
			}
		CStr Key = (iEq < 0) ? Line : Line.Left(iEq);
		CStr Value;
		if (iEq >= 0)
		{
			Value = Line.SubStrFrom(iEq + 1);
			// A second "=" ends the value; the rest of the line is dropped.
			int nValue = Value.Len();
			for (int i = 0; i < nValue; i++)
				if (Value.GetChar(i) == '=' && (!Value.IsUnicode() || Value.StrW()[i] == '='))
				{
					Value = Value.Left(i);
					break;
				}
		}
		if (!Key.Len())
			continue;
		Key = Key.UpperCase();
		if (Value.IsUnicode() && Value.FitsAnsi())
			Value = Value.Ansi();
		SetKey(Key.Ansi().Str(), Value);
	}
}

void CRegistry_Dynamic::ReadSimple(CStr _FileName)
{
	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError("Load");
	spFile->Open(_FileName, FILEMODE_READ);
	ReadSimple(spFile.Get());
	spFile->Close();
}

void CRegistry_Dynamic::ReadRegistryDir(CStr _Dir, CStr _FileName)
{
	CRegistry* pDir = CreateDir(_Dir.Ansi().Str());
	if (pDir)
		pDir->ReadSimple(_FileName);
}

void CRegistry_Dynamic::ReadRegistryDir(CStr _Dir, CCFile* _pFile)
{
	CRegistry* pDir = CreateDir(_Dir.Ansi().Str());
	if (pDir)
		pDir->ReadSimple(_pFile);
}

// ---------------------------------------------------------------------------------
// Binary node records
// ---------------------------------------------------------------------------------
void CRegistry_Dynamic::Write(CCFile* _pFile) const
{
	WriteRecord(this, _pFile, 0);
}

void CRegistry_Dynamic::Read(CCFile* _pFile)
{
	ReadRecord(this, _pFile, 0);
}

void CRegistry_Dynamic::Write(CDataFile* _pDFile, const char* _pEntryName) const
{
	_pDFile->BeginEntry(_pEntryName);
	Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(0, 0);
}

bool CRegistry_Dynamic::Read(CDataFile* _pDFile, const char* _pEntryName)
{
	_pDFile->PushPosition();
	if (!_pDFile->GetNext(_pEntryName))
	{
		_pDFile->PopPosition();
		return false;
	}
	try
	{
		Read(_pDFile->GetFile().Get());
	}
	catch (...)
	{
		_pDFile->PopPosition();
		throw;
	}
	_pDFile->PopPosition();
	return true;
}

void CRegistry_Dynamic::Write(const char* _pFileName) const
{
	CDataFile DFile;
	DFile.Create(_pFileName, 3, COMPRESSTYPE_NONE, ESettings(1));
	Write(&DFile, "REGISTRY");
	DFile.Close();
}

void CRegistry_Dynamic::Read(const char* _pFileName)
{
	CDataFile DFile;
	DFile.Open(_pFileName);
	Read(&DFile, "REGISTRY");
	DFile.Close();
}
