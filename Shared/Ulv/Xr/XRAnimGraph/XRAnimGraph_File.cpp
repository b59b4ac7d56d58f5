// The compiled animation graph file: a data file of twenty top-level entries, one per
// table, each with the element count and the record layout version (0x0100) as its two
// user words. The reader finds the entries in their writing order by a forward search,
// so an entry out of order is not found.
//
// Every table entry is read into memory and its records are read from there: the
// element count must fit the entry's bytes before the table is sized, every stored
// string must lie inside the entry, and the records must fill the entry exactly.
#include "XRAnimGraph.h"

#include "Misc/MConsole_Write.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include <cerrno>
#include <exception>

#include <unistd.h>

namespace
{
// The stored size of an element, or its least stored size for the kinds that hold a
// string.
template <class T>
constexpr int StoredSize()
{
	if constexpr (requires { T::STORED_SIZE; })
		return T::STORED_SIZE;
	else if constexpr (requires { T::MIN_STORED_SIZE; })
		return T::MIN_STORED_SIZE;
	else if constexpr (std::is_same_v<T, TFStr<252>>)
		return 5; // a length word and the zero byte
	else
		return int(sizeof(T));
}

// Writing one element of each stored kind.
template <class T>
void WriteElement(CCFile* _pFile, const T& _Element)
{
	if constexpr (std::is_same_v<T, int16> || std::is_same_v<T, fp32>)
		_pFile->WriteLE(_Element);
	else if constexpr (std::is_same_v<T, TFStr<252>>)
		CXRAG::WriteStoredString(_pFile, _Element);
	else
		_Element.Write(_pFile);
}

// Reading one element; the record kinds take the entry's version, the maps, the
// callback parameters and the plain string tables ignore it.
template <class T>
void ReadElement(CCFile* _pFile, T& _Element, int _Version)
{
	if constexpr (std::is_same_v<T, int16> || std::is_same_v<T, fp32>)
		_pFile->ReadLE(_Element);
	else if constexpr (std::is_same_v<T, TFStr<252>>)
		CXRAG::ReadStoredString(_pFile, _Element);
	else
		_Element.Read(_pFile, _Version);
}

template <class T>
void WriteTable(const CXRAG* _pGraph, CDataFile* _pDFile, const char* _pEntry, const TThinArray<T>& _lTable)
{
	const int n = _lTable.Len();
	// Every index of the graph is a signed 16-bit number.
	if (n > XRAG_MAX_TABLE)
		throw CCException(_pGraph, "Write", MRTC_LOCATION,
			CStr("Table %s holds %d entries; a graph addresses at most %d.", _pEntry, n, int(XRAG_MAX_TABLE)).Str());
	_pDFile->BeginEntry(_pEntry);
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < n; i++)
		WriteElement(spFile.Get(), _lTable[i]);
	_pDFile->EndEntry(n, XRAG_FILE_VERSION);
}

// Reads the current entry, just found, into _lTable.
template <class T>
void ReadFoundTable(const CXRAG* _pGraph, CDataFile* _pDFile, const char* _pEntry, TThinArray<T>& _lTable)
{
	const int32 nElements = _pDFile->GetUserData();
	const int32 Version = _pDFile->GetUserData2();
	const int32 Size = _pDFile->GetEntrySize();
	// The count is checked against the entry before any memory is taken for it.
	if (nElements > XRAG_MAX_TABLE)
		throw CCException(_pGraph, "Read", MRTC_LOCATION,
			CStr("Entry %s: %d elements are more than a graph addresses (%d).", _pEntry, nElements, int(XRAG_MAX_TABLE))
				.Str());
	if (nElements < 0 || int64(nElements) * StoredSize<T>() > int64(Size))
		throw CCException(_pGraph, "Read", MRTC_LOCATION,
			CStr("Entry %s: %d elements cannot be held by its %d bytes.", _pEntry, nElements, Size).Str());
	TList_Vector<uint8> lBytes = _pDFile->ReadEntry();
	CCFile Data;
	Data.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	_lTable.SetLen(nElements);
	for (int i = 0; i < nElements; i++)
		ReadElement(&Data, _lTable[i], Version);
	if (Data.RemainingBytes() != 0)
		throw CCException(_pGraph, "Read", MRTC_LOCATION,
			CStr("Entry %s: %d bytes follow its %d elements.", _pEntry, int(Data.RemainingBytes()), nElements).Str());
}

// A required table: raises "No %s entry found." when the forward search ends first.
template <class T>
void ReadTable(const CXRAG* _pGraph, CDataFile* _pDFile, const char* _pEntry, TThinArray<T>& _lTable)
{
	if (!_pDFile->GetNext(_pEntry))
		throw CCException(_pGraph, "Read", MRTC_LOCATION, CStr("No %s entry found.", _pEntry).Str());
	ReadFoundTable(_pGraph, _pDFile, _pEntry, _lTable);
}

// An optional table: left empty when the forward search ends first.
template <class T>
void ReadOptionalTable(const CXRAG* _pGraph, CDataFile* _pDFile, const char* _pEntry, TThinArray<T>& _lTable)
{
	if (_pDFile->GetNext(_pEntry))
		ReadFoundTable(_pGraph, _pDFile, _pEntry, _lTable);
}

// "<folder><name without extension><_pSuffix>".
CStr SiblingName(const CStr& _Path, const char* _pSuffix)
{
	return _Path.GetPath() + _Path.GetFilenameNoExt() + _pSuffix;
}
} // namespace

void CXRAG::Write(CDataFile* _pDFile) const
{
	_pDFile->BeginEntry("NAME");
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		spFile->Write(m_Name.Str(), mint(m_Name.Len()) + 1);
	}
	_pDFile->EndEntry(m_Name.Len(), XRAG_FILE_VERSION);

	// Two state records together are addressed by one index.
	if (m_lFullStates.Len() + m_lSmallStates.Len() > XRAG_MAX_TABLE ||
		m_lFullActions.Len() + m_lSmallActions.Len() > XRAG_MAX_TABLE)
		ThrowError("Write", CStr("The graph holds more states or actions than %d.", int(XRAG_MAX_TABLE)).Str());

	WriteTable(this, _pDFile, "FULLSTATES", m_lFullStates);
	WriteTable(this, _pDFile, "SMALLSTATES", m_lSmallStates);
	WriteTable(this, _pDFile, "FULLANIMLAYERS", m_lFullAnimLayers);
	WriteTable(this, _pDFile, "SMALLANIMLAYERS", m_lSmallAnimLayers);
	WriteTable(this, _pDFile, "ANIMLAYERSMAP", m_liAnimLayersMap);
	WriteTable(this, _pDFile, "FULLACTIONS", m_lFullActions);
	WriteTable(this, _pDFile, "SMALLACTIONS", m_lSmallActions);
	WriteTable(this, _pDFile, "ACTIONSMAP", m_liActionsMap);
	WriteTable(this, _pDFile, "NODES", m_lNodes);
	WriteTable(this, _pDFile, "EFFECTS", m_lEffectInstances);
	WriteTable(this, _pDFile, "CALLBACKPARAMS", m_lCallbackParams);
	WriteTable(this, _pDFile, "STATECONSTANTS", m_lStateConstants);
	WriteTable(this, _pDFile, "ACTIONHASHENTRIES", m_lActionHashEntries);
	WriteTable(this, _pDFile, "EXPORTEDACTIONNAMES", m_lExportedActionNames);
	WriteTable(this, _pDFile, "EXPORTEDSTATENAMES", m_lExportedStateNames);
	WriteTable(this, _pDFile, "EXPORTEDPROPERTYNAMES", m_lExportedPropertyNames);
	WriteTable(this, _pDFile, "EXPORTEDOPERATORNAMES", m_lExportedOperatorNames);
	WriteTable(this, _pDFile, "EXPORTEDEFFECTNAMES", m_lExportedEffectNames);
	WriteTable(this, _pDFile, "EXPORTEDSTATECONSTNAMES", m_lExportedStateConstNames);
}

void CXRAG::Read(CDataFile* _pDFile)
{
	Clear();
	m_lActionDebugMessages.Destroy(); // the file holds none
	try
	{
		if (!_pDFile->GetNext("NAME"))
			ThrowError("Read", "No NAME entry found.");
		{
			// At most 1023 bytes, the text up to the first zero byte, cut to 251.
			const int32 Size = _pDFile->GetEntrySize();
			const int nRead = (Size < 0) ? 0 : (Size > 1023) ? 1023 : int(Size);
			char Text[1024];
			if (nRead)
				_pDFile->GetFile()->Read(Text, mint(nRead));
			Text[nRead] = 0;
			m_Name.Capture(Text);
		}

		ReadTable(this, _pDFile, "FULLSTATES", m_lFullStates);
		ReadTable(this, _pDFile, "SMALLSTATES", m_lSmallStates);
		ReadTable(this, _pDFile, "FULLANIMLAYERS", m_lFullAnimLayers);
		ReadTable(this, _pDFile, "SMALLANIMLAYERS", m_lSmallAnimLayers);
		ReadTable(this, _pDFile, "ANIMLAYERSMAP", m_liAnimLayersMap);
		ReadTable(this, _pDFile, "FULLACTIONS", m_lFullActions);
		ReadTable(this, _pDFile, "SMALLACTIONS", m_lSmallActions);
		ReadTable(this, _pDFile, "ACTIONSMAP", m_liActionsMap);
		ReadTable(this, _pDFile, "NODES", m_lNodes);
		ReadTable(this, _pDFile, "EFFECTS", m_lEffectInstances);
		ReadTable(this, _pDFile, "CALLBACKPARAMS", m_lCallbackParams);
		ReadTable(this, _pDFile, "STATECONSTANTS", m_lStateConstants);
		ReadTable(this, _pDFile, "ACTIONHASHENTRIES", m_lActionHashEntries);
		if (m_lFullStates.Len() + m_lSmallStates.Len() > XRAG_MAX_TABLE ||
			m_lFullActions.Len() + m_lSmallActions.Len() > XRAG_MAX_TABLE)
			ThrowError("Read", CStr("The graph holds more states or actions than %d.", int(XRAG_MAX_TABLE)).Str());

		// The names are optional; once one is missing the search has reached the end of
		// the file, so the later ones are not found either.
		ReadOptionalTable(this, _pDFile, "EXPORTEDACTIONNAMES", m_lExportedActionNames);
		ReadOptionalTable(this, _pDFile, "EXPORTEDSTATENAMES", m_lExportedStateNames);
		ReadOptionalTable(this, _pDFile, "EXPORTEDPROPERTYNAMES", m_lExportedPropertyNames);
		ReadOptionalTable(this, _pDFile, "EXPORTEDOPERATORNAMES", m_lExportedOperatorNames);
		ReadOptionalTable(this, _pDFile, "EXPORTEDEFFECTNAMES", m_lExportedEffectNames);
		ReadOptionalTable(this, _pDFile, "EXPORTEDSTATECONSTNAMES", m_lExportedStateConstNames);
	}
	catch (...)
	{
		Clear();
		throw;
	}
}

namespace
{
// Writes the graph file at _FileName through a temporary file beside it, renamed over
// it at the end. A target that exists but may not be written is refused, as opening it
// for writing would be.
void WriteGraphFile(const CXRAG& _Graph, const CStr& _FileName)
{
	if (access(_FileName.Str(), F_OK) == 0 && access(_FileName.Str(), W_OK) != 0)
		ThrowFileError_static("CXRAG::WriteFile", _FileName.Str(), EACCES);
	CDataFile::WriteReplacing(_FileName.Str(), "CXRAG::WriteFile", [&](CDataFile& _DFile) { _Graph.Write(&_DFile); });
}
} // namespace

bool CXRAG::WriteFile(CStr _FileName) const
{
	Dump(SiblingName(_FileName, " (Write).log"), XRAG_DUMP_ALL);
	try
	{
		WriteGraphFile(*this, _FileName);
		return true;
	}
	catch (CCException&)
	{
	}
	catch (std::exception&)
	{
	}

	const CStr Alternate = SiblingName(_FileName, " (Copy).") + _FileName.GetFilenameExtension();
	ConsoleWriteL(CStr("Error while writing '%s'. Trying alternate name '%s'.", _FileName.Str(), Alternate.Str()));
	try
	{
		WriteGraphFile(*this, Alternate);
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("Error while writing '%s'.", Alternate.Str()));
	}
	catch (std::exception&)
	{
		ConsoleWriteL(CStr("Error while writing '%s'.", Alternate.Str()));
	}
	// The graph is not where the caller asked for it, even when the copy was written.
	return false;
}

bool CXRAG::ReadFile(CStr _FileName)
{
	bool bRead = false;
	try
	{
		CDataFile DFile;
		DFile.Open(_FileName.Str());
		Read(&DFile);
		DFile.Close();
		CheckConsistency(true);
		bRead = true;
	}
	catch (CCException&)
	{
	}
	catch (std::exception&)
	{
	}
	if (!bRead)
	{
		Clear();
		m_lActionDebugMessages.Destroy();
		ConsoleWriteL(CStr("Error while reading '%s'.", _FileName.Str()));
	}
	Dump(SiblingName(_FileName, " (Read).log"), XRAG_DUMP_ALL);
	return bRead;
}
