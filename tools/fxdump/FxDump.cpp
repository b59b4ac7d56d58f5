// fxdump: prints what an effect model's creation text draws (see FxDump.h).
#include "FxDump.h"

#include "MRTC_Exception.h"

#include <cstdio>

int main(int _argc, char** _argv)
{
	std::string Out, Err;
	int Result = 2;
	try
	{
		Result = NFxDump::Main(_argc, _argv, Out, Err);
	}
	catch (CCException& _Ex)
	{
		Err += "fxdump: " + NFxDump::Escaped(_Ex.GetMessage()) + "\n";
		Result = 2;
	}
	fputs(Out.c_str(), stdout);
	fputs(Err.c_str(), stderr);
	return Result;
}
