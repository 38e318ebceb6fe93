// The pages the tree shows for a connection, a table, a field and a network.
#pragma once

#include "Kelvane.Frame.ConnectionFolder.h"
#include "Kelvane.Frame.ConnectionSQL.h"
#include "Kelvane.Frame.Field.h"
#include "Kelvane.Frame.Network.h"
#include "Kelvane.Frame.Table.h"
